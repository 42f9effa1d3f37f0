// Filtered texture lookups against the bare bilinear taps they end in, and
// the decoding of a large image.
#include "core/sample_hash.h"
#include "engine/image/stb_codecs.h"
#include "engine/render/texture.h"
#include "engine/assets/texture_decode.h"
#include "support/fixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace vr;

// Builds an opaque test image in which each channel varies differently. The casts keep the low 8
// bits: at x = 100, y = 30 the second channel is 330 - 256 = 74. The result is dereferenced
// unchecked, so encoding is expected to succeed.
std::string patternPng(int size) {
    std::vector<unsigned char> rgba(std::size_t(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            unsigned char* p = &rgba[(std::size_t(y) * size + x) * 4];
            p[0] = static_cast<unsigned char>(x ^ y);
            p[1] = static_cast<unsigned char>(x * 3 + y);
            p[2] = static_cast<unsigned char>(mix32(x + y * 7919) >> 24);
            p[3] = 255;
        }
    return *encodePngRgba8(rgba.data(), size, size);
}

struct Lookups {
    ImageTable images;
    TextureBinding binding;
    std::vector<Surface> surfaces;  // hashed coordinates and footprints over every level
};

// Must stay a power of two: the benchmarks wrap their index with a mask, so 65535 + 1 becomes 0
// without a division.
constexpr int lookupCount = 1 << 16;

// Built once, on the first call, and shared by both lookup benchmarks, so they measure the same
// image and the same coordinates.
const Lookups& lookups() {
    static const Lookups data = [] {
        Lookups l;
        ImageVariants v = decodeImageVariants(patternPng(2048));
        l.images["texdata"] = std::move(v.data);
        l.images["texcolor"] = std::move(v.color);
        nlohmann::json ref = test::textureRef("tex");
        ref["wrapV"] = "mirror";
        l.binding = textureBinding(ref, l.images);
        // Each lookup hashes its own four inputs, 4i to 4i + 3, so the data is scattered yet
        // identical in every run.
        for (std::uint32_t i = 0; i < lookupCount; ++i) {
            Surface s;
            s.hasUv[0] = s.footprintValid = true;
            // A unit value of 0 maps to -1, 0.5 to 0.5 and 1 to 2, so many coordinates fall
            // outside the image and exercise wrapping.
            s.uv[0] = {3.0f * unit(mix32(4 * i)) - 1.0f, 3.0f * unit(mix32(4 * i + 1)) - 1.0f};
            // The exponent is what varies evenly, which spreads lookups over the levels: a unit
            // value of 0.5 gives 2^6 = 64 texels, or 0.03125 in texture coordinates.
            const float texels = std::exp2(12.0f * unit(mix32(4 * i + 2))) / 2048.0f;  // footprint over levels 0 to 11
            const float angle = 6.2831853f * unit(mix32(4 * i + 3));
            // The two derivatives are perpendicular and the second is half as long, giving a
            // rotated 2:1 footprint.
            s.dUvDx[0] = texels * glm::vec2(std::cos(angle), std::sin(angle));
            s.dUvDy[0] = texels * glm::vec2(-std::sin(angle), std::cos(angle)) * 0.5f;
            l.surfaces.push_back(s);
        }
        return l;
    }();
    return data;
}

void SampleTexture(benchmark::State& state) {
    const Lookups& l = lookups();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sampleTexture(&l.binding, l.surfaces[i], true));
        i = (i + 1) & (lookupCount - 1);
    }
    state.counters["lookups_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(SampleTexture);

// The same two taps and blend, with wrapped positions, levels and weights precomputed.
void BareBilinear(benchmark::State& state) {
    const Lookups& l = lookups();
    const Image& image = *l.binding.color;
    struct Tap {
        glm::vec2 uv;
        int i0, i1;
        float f;
    };
    std::vector<Tap> taps;
    for (const Surface& s : l.surfaces) {
        const float lod = textureLod(l.binding, image, s.dUvDx[0], s.dUvDy[0]);
        const int i0 = static_cast<int>(lod);
        // A level of 3.25 blends levels 3 and 4 with weight 0.25 on the latter. With 12 levels, 11
        // would ask for level 12, so the second index is clamped to 11.
        taps.push_back({textureUV(s.uv[0], l.binding.mapping), i0, std::min(i0 + 1, int(image.levels.size()) - 1), lod - i0});
    }
    const Wrap wu = l.binding.mapping.wrapU, wv = l.binding.mapping.wrapV;
    std::size_t i = 0;
    for (auto _ : state) {
        const Tap& t = taps[i];
        benchmark::DoNotOptimize(bilinearTap(image.levels[t.i0], t.uv, wu, wv) * (1.0f - t.f) +
                                 bilinearTap(image.levels[t.i1], t.uv, wu, wv) * t.f);
        i = (i + 1) & (lookupCount - 1);
    }
    state.counters["lookups_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BareBilinear);

void DecodeImage3000(benchmark::State& state) {
    // Static and outside the loop, so making the PNG is not timed and happens once even if the
    // library calls the function again.
    static const std::string png = patternPng(3000);
    for (auto _ : state) benchmark::DoNotOptimize(decodeImageVariants(png));
    state.counters["png_bytes"] = static_cast<double>(png.size());
}
// Wall-clock time also counts work done on other threads, which the main thread's CPU time would
// miss.
BENCHMARK(DecodeImage3000)->Name("decodeImage/3000x3000")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

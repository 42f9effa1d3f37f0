// Decode speed of libtexcodec on 2048 x 2048 files made by the basisu tool.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "texcodec/texcodec.h"

namespace {

// Both the size of the generated image and the pixel count behind the reported rates.
constexpr uint32_t kSide = 2048;

// A 2048 x 2048 TGA with gradients and noise, written once.
std::string sourceImage() {
    const std::string path = (std::filesystem::temp_directory_path() / "texcodec_bench_source.tga").string();
    // An existing file is taken as it is, so a change to the pattern or the size shows only once
    // the old file has been removed from the temp directory.
    if (std::filesystem::exists(path)) return path;
    std::ofstream out(path, std::ios::binary);
    // An uncompressed true-colour TGA header: type 2, then width and height with the low byte
    // first (2048 is 0, 8), 24 bits per pixel, and 0x20 for rows stored from the top.
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, kSide & 255, kSide >> 8, kSide & 255, kSide >> 8, 24, 0x20};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<uint8_t> row(kSide * 3);
    uint32_t state = 1;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            // A linear congruential generator that wraps at 32 bits. The noise takes the top four
            // bits, 0 to 15, because the low bits of such a generator repeat quickly. The fixed
            // start makes the image the same on every machine.
            state = state * 1664525u + 1013904223u;
            const int noise = int(state >> 28);
            row[3 * x + 0] = uint8_t((x / 8 + noise) & 255);
            row[3 * x + 1] = uint8_t((y / 8 + noise) & 255);
            row[3 * x + 2] = uint8_t(((x ^ y) / 16) & 255);
        }
        out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
    }
    return path;
}

// A basisu file with the given options, made once; empty without the tool.
std::string basisuFile(const std::string& name, const std::string& options) {
    if (std::string(BASISU).empty()) return {};
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    // The file name alone decides reuse, so new options need a new name or they have no effect
    // where the old file exists.
    if (!std::filesystem::exists(path)) {
        const std::string command = "'" BASISU "' -ktx2 " + options + " -file '" + sourceImage() +
                                    "' -output_file '" + path.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return {};
    }
    return path.string();
}

void decodeLoop(benchmark::State& state, const std::string& path) {
    if (path.empty()) return state.SkipWithError("no basisu file (the basisu tool is needed)");
    for (auto _ : state) {
        TexcodecTexture* texture = nullptr;
        // Reads and decodes the file anew each time, so file access and freeing the texture are
        // part of the measured time.
        if (int result = decodeFromFile(path.c_str(), &texture)) return state.SkipWithError(("decode failed: " + std::to_string(result)).c_str());
        destroyTexture(texture);
    }
    // The counter is scaled by the iterations and divided by the time. One image is about 4.19
    // MPix, so 20 ms per decode reports about 210 MPix/s.
    state.counters["MPix/s"] = benchmark::Counter(double(kSide) * kSide * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeUastc(benchmark::State& state) { decodeLoop(state, basisuFile("texcodec_bench_uastc.ktx2", "-uastc -uastc_level 1")); }
void BM_DecodeEtc1s(benchmark::State& state) { decodeLoop(state, basisuFile("texcodec_bench_etc1s.ktx2", "-q 128")); }

void BM_GetImageDataFloat(benchmark::State& state) {
    const std::string path = basisuFile("texcodec_bench_uastc.ktx2", "-uastc -uastc_level 1");
    TexcodecTexture* texture = nullptr;
    if (path.empty() || decodeFromFile(path.c_str(), &texture)) return state.SkipWithError("no texture");
    // Four floats per pixel, 64 MiB in all, allocated once so that the loop times the conversion
    // and not the allocation.
    std::vector<float> out(size_t(kSide) * kSide * 4);
    for (auto _ : state) {
        getImageDataFloat(texture, out.data(), out.size() * sizeof(float));
        benchmark::DoNotOptimize(out.data());
    }
    destroyTexture(texture);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size() * sizeof(float)));
}

BENCHMARK(BM_DecodeUastc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeEtc1s)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetImageDataFloat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

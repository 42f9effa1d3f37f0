// ETC1S/BasisLZ images through encodeToFile and back through decodeFromFile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "images.h"
#include "ktx2_builder.h"
#include "support/temp_dir.h"
#include "texcodec_library.h"

namespace vr::test {
namespace {

// Encodes generated images as ETC1S at various qualities, decodes them again and compares the
// result with the source, by PSNR floors or exactly. Nearly every test goes through encodeEtc1s,
// which passes uastc as 0, writes e.ktx2 unless told otherwise and returns the bytes; decodeFile
// then reads that same file. A decode must therefore follow its encode before the next one
// replaces the file. Rows are not flipped anywhere, so encoder and decoder also have to agree on
// row order.
std::string encodeEtc1s(const TempDir& dir, const Image& image, int quality, int linear = 0, int zstd = 0,
                        const std::string& name = "e.ktx2") {
    const std::string path = (dir / name).string();
    EXPECT_EQ(texcodec().encodeToFile(path.c_str(), image.pixels.data(), image.width, image.height, image.channels,
                                      quality, linear, 0, zstd),
              TEXCODEC_SUCCESS);
    return readBytes(path);
}

TEST(TexcodecEtc1sRoundTrip, EveryQualityWithAndWithoutAlpha) {
    TempDir dir;
    // PSNR floors at quality levels 1, 128 and 255 on the synthetic image.
    const struct {
        int quality;
        double floor;
    } levels[] = {{0, 26.0}, {50, 31.0}, {100, 32.0}};
    for (uint32_t channels : {3u, 4u})
        for (const auto& level : levels)
            for (int linear : {0, 1}) {
                const Image source = syntheticImage(64, 48, channels, 40 + channels);
                const std::string f = encodeEtc1s(dir, source, level.quality, linear);
                using namespace ktx2_field;
                EXPECT_EQ(read32(f, kVkFormat), 0u);
                EXPECT_EQ(read32(f, kScheme), 1u);  // BasisLZ
                // The supercompression global data holds the codebooks that the slices refer to,
                // so it cannot be empty.
                EXPECT_GT(read64(f, kSgdLength), 0u);
                EXPECT_EQ(read64(f, kSgdOffset) % 8, 0u);
                // BasisLZ levels have no separate uncompressed size, so the field is 0, unlike in
                // the UASTC files.
                EXPECT_EQ(read64(f, kLevel0Uncompressed), 0u);
                const size_t dfd = read32(f, kDfdOffset);
                EXPECT_EQ(uint8_t(f[dfd + 12]), 163);                      // ETC1S
                EXPECT_EQ(uint8_t(f[dfd + 13]), linear ? 0 : 1);           // primaries
                EXPECT_EQ(uint8_t(f[dfd + 14]), linear ? 1 : 2);           // transfer
                // 4 bytes of size, a 24-byte header and one 16-byte sample make 44; the alpha
                // slice adds a second sample, for 60.
                EXPECT_EQ(read32(f, dfd), channels == 4 ? 60u : 44u);      // one sample per slice
                const DecodedImage decoded = decodeFile((dir / "e.ktx2").string());
                ASSERT_EQ(decoded.result, TEXCODEC_SUCCESS);
                ASSERT_EQ(decoded.width, 64u);
                ASSERT_EQ(decoded.height, 48u);
                // The decoder returns four channels whatever went in, so a three-channel source is
                // widened before the comparison.
                const Image expected = withAlphaChannel(source);
                EXPECT_GE(psnr(decoded.rgba, expected.pixels, 3), level.floor)
                    << channels << " channels, quality " << level.quality;
                if (channels == 4) {
                    EXPECT_GE(psnr(decoded.rgba, expected.pixels, 4), level.floor)
                        << "alpha, quality " << level.quality;
                } else {
                    // Every fourth byte from index 3 is alpha, which must be opaque when the
                    // source had none.
                    for (size_t i = 3; i < decoded.rgba.size(); i += 4) ASSERT_EQ(decoded.rgba[i], 255);
                }
            }
}

TEST(TexcodecEtc1sRoundTrip, HigherQualityKeepsMore) {
    TempDir dir;
    const Image source = syntheticImage(128, 96, 3, 44);
    double previous = 0;
    size_t previousSize = 0;
    for (int quality : {0, 25, 50, 75, 100}) {
        const std::string f = encodeEtc1s(dir, source, quality);
        const DecodedImage decoded = decodeFile((dir / "e.ktx2").string());
        ASSERT_EQ(decoded.result, TEXCODEC_SUCCESS);
        const double quality_dB = psnr(decoded.rgba, withAlphaChannel(source).pixels, 3);
        // Strictly greater, for file size as well: each step has to use its extra bytes to gain
        // quality. Both start at 0, so the first pass sets the baseline.
        EXPECT_GT(quality_dB, previous) << quality;
        EXPECT_GT(f.size(), previousSize) << quality;
        previous = quality_dB;
        previousSize = f.size();
    }
}

// Flat art: four quadrants of saturated colour, each with a white
// anti-aliased tick, so that many blocks mix white with one colour, which no
// single endpoint fits well.
Image flatArtWithTicks(uint32_t side) {
    Image image{side, side, 3, std::vector<uint8_t>(size_t(side) * side * 3)};
    const uint8_t colours[4][3] = {{192, 192, 0}, {0, 192, 0}, {0, 0, 192}, {0, 192, 192}};
    const double half = side / 2.0;
    auto segment = [](double px, double py, double ax, double ay, double bx, double by) {
        const double vx = bx - ax, vy = by - ay;
        // Projects the point onto the segment and clamps to its ends, so that beyond an end the
        // distance is to the end point. From (0,0) to (10,0), the point (13,4) gives t = 1.3,
        // clamped to 1, and a distance of hypot(3, 4) = 5.
        const double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
        return std::hypot(px - ax - t * vx, py - ay - t * vy);
    };
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // The comparisons count as 0 or 1 and pick the quadrant. With side 256, x = 200 and y
            // = 10 give index 1, the green one.
            const uint8_t* colour = colours[(x >= side / 2) + 2 * (y >= side / 2)];
            // Folds the position into its quadrant, so the same tick appears in all four; x = 200
            // becomes 72.
            const double u = std::fmod(x, half), v = std::fmod(y, half);
            // The two strokes share the corner at (0.4, 0.8) of the quadrant, and the nearer one
            // counts.
            const double d = std::min(segment(u, v, 0.2 * half, 0.55 * half, 0.4 * half, 0.8 * half),
                                      segment(u, v, 0.4 * half, 0.8 * half, 0.85 * half, 0.2 * half));
            // Full white up to 1.5 pixels from the stroke, none from 2.5 on, and a linear ramp
            // between. At d = 2 a 192 channel becomes 192 * 0.5 + 255 * 0.5 = 223.5, stored as
            // 224.
            const double white = std::clamp(2.5 - d, 0.0, 1.0);
            for (int c = 0; c < 3; ++c)
                image.pixels[(size_t(y) * side + x) * 3 + c] = uint8_t(std::lround(colour[c] * (1 - white) + 255 * white));
        }
    return image;
}

TEST(TexcodecEtc1sRoundTrip, HigherQualityKeepsAtLeastAsMuchOfFlatArt) {
    TempDir dir;
    const Image source = flatArtWithTicks(256);
    double previous = 0;
    for (int quality : {0, 50, 100}) {
        encodeEtc1s(dir, source, quality);
        const DecodedImage decoded = decodeFile((dir / "e.ktx2").string());
        ASSERT_EQ(decoded.result, TEXCODEC_SUCCESS);
        const double quality_dB = psnr(decoded.rgba, withAlphaChannel(source).pixels, 3);
        // Equality is allowed here, unlike for the synthetic image, but a higher quality must not
        // lose anything.
        EXPECT_GE(quality_dB, previous) << quality;
        previous = quality_dB;
    }
}

TEST(TexcodecEtc1sRoundTrip, MapsQualityAndIgnoresZstandard) {
    TempDir dir;
    const Image image = syntheticImage(64, 64, 4, 45);
    // Each call returns its own copy, so reusing e.ktx2 does not disturb the comparison.
    // EXPECT_TRUE also keeps a mismatch from printing two binary files.
    EXPECT_TRUE(encodeEtc1s(dir, image, 0) == encodeEtc1s(dir, image, -30));    // level 1
    EXPECT_TRUE(encodeEtc1s(dir, image, 100) == encodeEtc1s(dir, image, 150));  // level 255
    EXPECT_FALSE(encodeEtc1s(dir, image, 0) == encodeEtc1s(dir, image, 100));
    // BasisLZ already occupies the file's supercompression scheme, so the zstd argument must
    // change nothing.
    EXPECT_TRUE(encodeEtc1s(dir, image, 60, 0, 0) == encodeEtc1s(dir, image, 60, 0, 9));
}

TEST(TexcodecEtc1sRoundTrip, GivesTheSameBytesFromConcurrentAndSerialCalls) {
    TempDir dir;
    const Image image = syntheticImage(96, 64, 4, 46);
    const std::string serial = encodeEtc1s(dir, image, 70);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            const std::string path = (dir / ("c" + std::to_string(i))).string();
            texcodec().encodeToFile(path.c_str(), image.pixels.data(), 96, 64, 4, 70, 0, 0, 0);
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(readBytes((dir / ("c" + std::to_string(i))).string()), serial);
}

TEST(TexcodecEtc1sRoundTrip, BlocksOfMostlyOneValueFindTheirBase) {
    // Paper with a few strokes: 13 texels at 253 and 3 at 159 per block.
    // Base 206 with the widest table decodes both exactly, four 5-bit steps
    // below the base nearest the mean (239), where no table fits both.
    TempDir dir;
    const uint32_t width = 64, height = 48;
    Image image{width, height, 4, std::vector<uint8_t>(size_t(width) * height * 4, 255)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t block = (y / 4) * (width / 4) + x / 4, texel = (y % 4) * 4 + x % 4;
            // Marks texels r, r + 5 and r + 10 with r = block % 5, so the stroke moves from block
            // to block. Without the limit of 15, blocks with r = 0 would also mark texel 15 and
            // have four dark texels instead of three.
            const bool stroke = texel % 5 == block % 5 && texel < 15;
            uint8_t* p = &image.pixels[(size_t(y) * width + x) * 4];
            // The widest ETC1 table has a small step of 47, and 206 + 47 = 253 while 206 - 47 =
            // 159.
            p[0] = p[1] = p[2] = stroke ? 159 : 253;
        }
    for (int quality : {0, 50, 100}) {
        encodeEtc1s(dir, image, quality);
        const DecodedImage decoded = decodeFile((dir / "e.ktx2").string());
        ASSERT_EQ(decoded.result, TEXCODEC_SUCCESS);
        // Lossless at every quality, the lowest included, since one base and table serve all
        // blocks.
        EXPECT_TRUE(decoded.rgba == image.pixels) << "quality " << quality << ", "
                                                  << psnr(decoded.rgba, image.pixels, 4) << " dB";
    }
}

TEST(TexcodecEtc1sRoundTrip, SmallFlatAndGreyImages) {
    TempDir dir;
    struct Case {
        const char* name;
        uint32_t width, height;
        bool grey, flat;
        double floor;
    } cases[] = {{"one block", 4, 4, false, false, 30.0},
                 {"flat", 16, 8, false, true, 36.0},
                 {"grey", 32, 16, true, false, 28.0}};
    for (const Case& c : cases) {
        Image image = syntheticImage(c.width, c.height, 4, 47);
        for (size_t i = 0; i < image.pixels.size(); i += 4) {
            // In the 4 x 4 case i runs from 0 to 60, so the ramp goes from 60 to 120 and no
            // channel overflows. It wraps in larger images, but there its value is either unused
            // or overwritten.
            const uint8_t ramp = uint8_t(60 + i);
            // The channels keep fixed distances of 20, so the block varies in brightness alone,
            // which suits a format that adds one offset to all three channels.
            if (c.width == 4) image.pixels[i] = ramp, image.pixels[i + 1] = ramp + 20, image.pixels[i + 2] = ramp + 40;
            if (c.width == 4 || c.flat) image.pixels[i + 3] = uint8_t(255 - ramp);
            // 66, 132 and 198 are the 5-bit values 8, 16 and 24 widened to 8 bits, so the colour
            // can be a base exactly. The alpha of 200 lies between two such values, 198 and 206.
            if (c.flat) image.pixels[i] = 66, image.pixels[i + 1] = 132, image.pixels[i + 2] = 198, image.pixels[i + 3] = 200;
            if (c.grey) image.pixels[i + 1] = image.pixels[i + 2] = image.pixels[i];
        }
        encodeEtc1s(dir, image, 50);
        const DecodedImage decoded = decodeFile((dir / "e.ktx2").string());
        ASSERT_EQ(decoded.result, TEXCODEC_SUCCESS) << c.name;
        EXPECT_GE(psnr(decoded.rgba, image.pixels, 4), c.floor) << c.name;
        // Beyond the PSNR floor, a grey source must stay exactly neutral, as a tint of one unit
        // would show up as colour.
        if (c.grey)
            for (size_t i = 0; i < decoded.rgba.size(); i += 4) {
                ASSERT_EQ(decoded.rgba[i], decoded.rgba[i + 1]);
                ASSERT_EQ(decoded.rgba[i], decoded.rgba[i + 2]);
            }
    }
}

}  // namespace
}  // namespace vr::test

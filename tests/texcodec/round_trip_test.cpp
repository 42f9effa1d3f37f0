// Images through encodeToFile and back through decodeFromFile.
#include <gtest/gtest.h>

#include "images.h"
#include "support/temp_dir.h"
#include "texcodec_library.h"

namespace vr::test {
namespace {

// The source is handed over bottom-up and decodeFile returns bottom-up rows, so the two are
// compared directly without a flip.
TEST(TexcodecRoundTrip, EveryLevelChannelCountAndTransferKeepsBottomUpRows) {
    TempDir dir;
    // PSNR floors per UASTC level on the synthetic image (noise of +-8 bounds them).
    const double floors[5] = {33.0, 34.0, 34.5, 35.0, 35.0};
    for (uint32_t channels : {3u, 4u}) {
        const Image source = syntheticImage(36, 24, channels, channels);
        // Gives a 3-channel source the alpha the decoder returns, so both sides have four channels
        // when they are compared.
        const Image expected = withAlphaChannel(source);
        for (int level = 0; level <= 4; ++level)
            for (int linear : {0, 1})
                for (int zstd : {0, 9}) {
                    const std::string path = (dir / "r.ktx2").string();
                    // Qualities 0, 25, 50, 75 and 100 select encoder levels 0 to 4, which is what
                    // lets `level` index the floors. 36 and 24 are multiples of 4, as encodeToFile
                    // demands.
                    ASSERT_EQ(texcodec().encodeToFile(path.c_str(), source.pixels.data(), 36, 24, channels,
                                                      level * 25, linear, 1, zstd),
                              TEXCODEC_SUCCESS);
                    const DecodedImage decoded = decodeFile(path);
                    ASSERT_EQ(decoded.result, TEXCODEC_SUCCESS);
                    ASSERT_EQ(decoded.width, 36u);
                    ASSERT_EQ(decoded.height, 24u);
                    const double quality = psnr(decoded.rgba, expected.pixels, 4);
                    EXPECT_GE(quality, floors[level]) << channels << " channels, level " << level;
                    if (channels == 3) {
                        // A quality floor would tolerate a slightly wrong alpha, so opacity is
                        // checked exactly.
                        for (size_t i = 3; i < decoded.rgba.size(); i += 4) ASSERT_EQ(decoded.rgba[i], 255);
                    }
                }
    }
}

TEST(TexcodecRoundTrip, FlatAndSharpBlocksComeBackExactlyOrClose) {
    TempDir dir;
    Image image{8, 8, 4, std::vector<uint8_t>(8 * 8 * 4)};
    for (uint32_t i = 0; i < 64; ++i) {
        // The image splits at column 4 and row 4, which are block borders, so each of the four 4x4
        // blocks has a single colour. The first block is 10, 245, 77, 255.
        const bool left = (i % 8) < 4, top = i < 32;
        const uint8_t value = left ? (top ? 10 : 200) : (top ? 90 : 255);
        image.pixels[4 * i + 0] = value;
        image.pixels[4 * i + 1] = uint8_t(255 - value);
        image.pixels[4 * i + 2] = 77;
        image.pixels[4 * i + 3] = top ? 255 : 128;
    }
    const std::string path = (dir / "flat.ktx2").string();
    // Quality 0 picks the lowest encoder level, so exactness must not depend on a longer search.
    ASSERT_EQ(texcodec().encodeToFile(path.c_str(), image.pixels.data(), 8, 8, 4, 0, 0, 1, 0), TEXCODEC_SUCCESS);
    const DecodedImage decoded = decodeFile(path);
    ASSERT_EQ(decoded.result, TEXCODEC_SUCCESS);
    EXPECT_EQ(decoded.rgba, image.pixels);  // every block is one colour
}

}  // namespace
}  // namespace vr::test

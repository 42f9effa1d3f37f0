/*
 * Checks how encoded PNG and JPEG bytes become mip chains in two variants, one with the stored
 * values and one with decoded colour. Small helpers build the input in memory: whole images
 * through the PNG encoder, bare headers that claim any size, and one embedded JPEG. The tests go
 * from chain sizes and filter weights to size limits, and end with damaged input. Bad input must
 * surface as an Error with a known code, which the tests tell apart by whether the header check or
 * the decoding itself refused it.
 */
#include "engine/assets/texture_decode.h"
#include "engine/image/stb_codecs.h"
#include "tiny_jpeg.h"

#include "core/color.h"
#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vr {
namespace {

using test::expectError;

// The pixels must hold width * height * 4 bytes, row by row, and the encoder's result must hold a
// value, since it is dereferenced here.
std::string png(int width, int height, const std::vector<unsigned char>& rgba) {
    return *encodePngRgba8(rgba.data(), width, height);
}

std::string grey(int width, int height, unsigned char value) {
    // The value fills all four channels, alpha included. Widening the first factor makes the whole
    // product a size_t.
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4, value);
    return png(width, height, rgba);
}

// Overwrites four existing bytes, highest first, so 3000 becomes 00 00 0B B8. The string must
// already reach at + 4.
void putBigEndian(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// A PNG signature and header chunk alone, claiming any size.
std::string pngHeader(std::uint32_t width, std::uint32_t height) {
    // 33 bytes are the 8-byte signature plus the 25-byte header chunk, whose width starts at byte
    // 16 and height at byte 20. The chunk's checksum remains that of the 1 x 1 image.
    std::string s = grey(1, 1, 0).substr(0, 33);
    putBigEndian(s, 16, width);
    putBigEndian(s, 20, height);
    return s;
}

// A JPEG start marker and frame header alone.
std::string jpegHeader(std::uint16_t width, std::uint16_t height) {
    std::string s = "\xff\xd8\xff\xc0";
    // The length 0x0011 is 17 and counts itself: 2 bytes of length, 1 of precision, 4 of size, 1
    // for the component count and 3 for each of three components. Height comes before width.
    const unsigned char frame[] = {0x00, 0x11, 0x08, static_cast<unsigned char>(height >> 8),
                                   static_cast<unsigned char>(height), static_cast<unsigned char>(width >> 8),
                                   static_cast<unsigned char>(width), 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
    s.append(reinterpret_cast<const char*>(frame), sizeof frame);
    return s;
}

std::string jpeg() {
    // The explicit size keeps zero bytes inside the data, where a plain C string would end at the
    // first one.
    return std::string(reinterpret_cast<const char*>(tinyJpeg), sizeof tinyJpeg);
}

TEST(DecodeImage, MipChainSizes) {
    struct Case {
        int width, height;
        std::vector<std::pair<int, int>> levels;
    } cases[] = {
        {1, 1, {{1, 1}}},
        {5, 3, {{5, 3}, {2, 1}, {1, 1}}},
        {7, 3, {{7, 3}, {3, 1}, {1, 1}}},  // box bounds of 7 / 3 must end exactly at the edge
        {4, 1, {{4, 1}, {2, 1}, {1, 1}}},
        {1, 6, {{1, 6}, {1, 3}, {1, 1}}},
        {8, 8, {{8, 8}, {4, 4}, {2, 2}, {1, 1}}},
    };
    for (const auto& c : cases) {
        ImageVariants v = decodeImageVariants(grey(c.width, c.height, 7));
        for (const Image* image : {&v.data, &v.color}) {
            // A wrong count must stop here, because the loop below indexes both lists by the
            // expected length.
            ASSERT_EQ(image->levels.size(), c.levels.size()) << c.width << "x" << c.height;
            for (std::size_t i = 0; i < c.levels.size(); ++i) {
                EXPECT_EQ(image->levels[i].width, c.levels[i].first);
                EXPECT_EQ(image->levels[i].height, c.levels[i].second);
                EXPECT_EQ(image->levels[i].texels.size(), std::size_t(c.levels[i].first * c.levels[i].second));
            }
        }
    }
}

TEST(DecodeImage, BoxFilterWeightsPartialTexels) {
    // 5 x 3 with column values 0, 10, 20, 30, 40 (red channel).
    std::vector<unsigned char> rgba;
    // The three rows are alike, so averaging vertically changes nothing and the results show the
    // horizontal weights alone.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) rgba.insert(rgba.end(), {static_cast<unsigned char>(10 * x), 0, 0, 255});
    ImageVariants v = decodeImageVariants(png(5, 3, rgba));
    const Level& half = v.data.levels[1];
    // The left texel covers columns 0, 1 and half of 2: (0 + 10 + 10) / 2.5.
    EXPECT_NEAR(half.texels[0].r, 8.0f / 255.0f, 1e-6f);
    // The right texel covers half of column 2 and all of 3 and 4: 80 / 2.5 = 32. With 8 on the
    // left, the last level averages to 20, the mean of the whole row.
    EXPECT_NEAR(half.texels[1].r, (10.0f + 30.0f + 40.0f) / 2.5f / 255.0f, 1e-6f);
    EXPECT_NEAR(half.texels[0].a, 1.0f, 1e-6f);
    EXPECT_NEAR(v.data.levels[2].texels[0].r, 20.0f / 255.0f, 1e-6f);
}

TEST(DecodeImage, ColorVariantDecodesChannelsNotAlpha) {
    std::vector<unsigned char> rgba = {128, 128, 128, 128};
    ImageVariants v = decodeImageVariants(png(1, 1, rgba));
    EXPECT_EQ(v.data.levels[0].texels[0], glm::vec4(128.0f / 255.0f));
    const glm::vec4 c = v.color.levels[0].texels[0];
    EXPECT_EQ(c.r, decode(128.0f / 255.0f));
    EXPECT_EQ(c.a, 128.0f / 255.0f);

    // Coarser colour levels average linear values.
    rgba = {0, 0, 0, 255, 255, 255, 255, 255};
    // Black and white decode to 0 and 1, which average to 0.5. Averaging the stored values first
    // would give decode(0.5) instead.
    v = decodeImageVariants(png(2, 1, rgba));
    EXPECT_FLOAT_EQ(v.color.levels[1].texels[0].g, 0.5f);
}

TEST(DecodeImage, DecodesJpeg) {
    ImageVariants v = decodeImageVariants(jpeg());
    EXPECT_EQ(v.data.levels[0].width, 8);
    EXPECT_EQ(v.data.levels.size(), 4u);
    EXPECT_EQ(v.data.levels[0].texels[0].a, 1.0f);
}

TEST(DecodeImage, HeaderLimits) {
    const std::string budget = "Texture dimensions exceed the decode/mipmap budget";
    // The first two exceed 16,384 on one side only, while the others break the pixel limit: 3345 x
    // 3344 is 11,185,680. Bytes that are no image, or none at all, get the same error.
    for (const std::string& bytes : {pngHeader(16385, 1), pngHeader(1, 16385), pngHeader(4000, 3000), jpegHeader(4000, 3000),
                                     pngHeader(3345, 3344), std::string("not an image at all"), std::string()})
        expectError([&] { decodeImageVariants(bytes); }, "IMPORT_LIMIT_EXCEEDED", budget);
    // 3344 x 3344 = 11,182,336 pixels passes the header check; with no data it fails to decode.
    expectError([&] { decodeImageVariants(pngHeader(3344, 3344)); }, "TEXTURE_ASSET_INVALID", "PNG/JPEG decode or size invalid");
}

TEST(DecodeImage, LargestCommonSizeDecodes) {
    // A small file that inflates to 3000 x 3000 pixels.
    const std::string bytes = grey(3000, 3000, 200);
    EXPECT_LT(bytes.size(), 400000u);
    ImageVariants v = decodeImageVariants(bytes);
    // Halving with rounding down gives 3000, 1500, 750, 375, 187, 93, 46, 23, 11, 5, 2, 1.
    EXPECT_EQ(v.data.levels.size(), 12u);
    EXPECT_NEAR(v.data.levels.back().texels[0].r, 200.0f / 255.0f, 1e-5f);
}

// Damaged files end in one of the decoder's errors or in an image, never a crash.
void expectErrorOrImage(const std::string& bytes) {
    // Only Error is caught, so an exception of another type escapes and fails the calling test.
    try {
        ImageVariants v = decodeImageVariants(bytes);
        EXPECT_FALSE(v.data.levels.empty());
    } catch (const Error& e) {
        EXPECT_TRUE(e.code == "IMPORT_LIMIT_EXCEEDED" || e.code == "TEXTURE_ASSET_INVALID") << e.code;
    }
}

TEST(DecodeImage, OverfullHuffmanTableIsRefused) {
    // A DC table (class and id 0) whose sixteen counts claim 16 x 255 symbols;
    // the segment length 0x1003 covers them all.
    std::string bytes = jpeg();
    std::string table = "\xff\xc4\x10\x03";
    // The zero byte is appended by itself, because inside the literal it would end the string.
    table += '\0';
    table += std::string(16, '\xff');
    // Offset 2 is just after the start marker, so the decoder meets this table before the frame
    // header.
    bytes.insert(2, table);
    expectError([&] { decodeImageVariants(bytes); }, "IMPORT_LIMIT_EXCEEDED",
                "Texture dimensions exceed the decode/mipmap budget");
}

TEST(DecodeImage, DamagedFiles) {
    std::vector<unsigned char> rgba;
    for (int i = 0; i < 16 * 16 * 4; ++i) rgba.push_back(static_cast<unsigned char>(i * 37));
    for (const std::string& original : {png(16, 16, rgba), jpeg()}) {
        for (std::size_t length = 0; length < original.size(); length += 7) expectErrorOrImage(original.substr(0, length));
        // A step of 13 bits shares no factor with 8, so the flips move through all bit positions
        // of a byte: bit 0 of byte 0, bit 5 of byte 1, bit 2 of byte 3.
        for (std::size_t bit = 0; bit < original.size() * 8; bit += 13) {
            std::string flipped = original;
            flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
            expectErrorOrImage(flipped);
        }
    }
    // The fixed seed and unsigned wraparound give the same noise on each run, so a failure can be
    // repeated.
    std::uint32_t state = 12345;
    for (int n = 0; n < 200; ++n) {
        std::string noise(static_cast<std::size_t>(n * 5), '\0');
        for (char& c : noise) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
        // Odd rounds start with the PNG signature to get past the first format test. At n = 1
        // there are only 5 bytes, so the signature is cut to fit and the length stays unchanged.
        if (n % 2) noise.replace(0, std::min<std::size_t>(8, noise.size()), "\x89PNG\r\n\x1a\n", std::min<std::size_t>(8, noise.size()));
        expectErrorOrImage(noise);
    }
}

}  // namespace
}  // namespace vr

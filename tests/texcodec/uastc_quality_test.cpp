// What the UASTC encoder reaches: exact blocks where the format allows them,
// and levels that never fall below the level under them.
#include <gtest/gtest.h>

#include <functional>

#include "images.h"
#include "support/temp_dir.h"
#include "texcodec_library.h"

namespace vr::test {
namespace {

// Encodes RGBA or RGB pixels (rows bottom-up) at a UASTC level and decodes the file.
std::vector<uint8_t> roundTrip(const TempDir& dir, const Image& image, int level) {
    const std::string path = (dir / "q.ktx2").string();
    EXPECT_EQ(texcodec().encodeToFile(path.c_str(), image.pixels.data(), image.width, image.height, image.channels,
                                      level * 25, 0, 1, 0),
              TEXCODEC_SUCCESS);
    const DecodedImage decoded = decodeFile(path);
    EXPECT_EQ(decoded.result, TEXCODEC_SUCCESS);
    return decoded.rgba;
}

// An image of 4x4 blocks, each texel's colour given by `texel(block, index)`.
Image blockImage(uint32_t blocksWide, uint32_t blocksHigh, uint32_t channels,
                 const std::function<void(uint32_t block, uint32_t texel, uint8_t* rgba)>& texel) {
    Image image{blocksWide * 4, blocksHigh * 4, channels, std::vector<uint8_t>(blocksWide * blocksHigh * 16 * channels)};
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            uint8_t rgba[4] = {0, 0, 0, 255};
            texel((y / 4) * blocksWide + x / 4, (y % 4) * 4 + x % 4, rgba);
            std::copy_n(rgba, channels, image.pixels.begin() + (size_t(y) * image.width + x) * channels);
        }
    return image;
}

uint32_t hash(uint32_t a, uint32_t b) {
    uint32_t h = a * 2654435761u ^ (b + 0x9e3779b9u) * 2246822519u;
    h ^= h >> 15;
    h *= 2246822519u;
    return h ^ (h >> 13);
}

// One of two colours per block, RGBA, each texel's picked at random.
void twoColours(uint32_t block, uint32_t texel, uint8_t* rgba) {
    const uint32_t pick = hash(block, 99 + (hash(block, texel) & 1));
    for (int c = 0; c < 4; ++c) rgba[c] = uint8_t(pick >> (8 * c));
}

TEST(TexcodecUastcQuality, BlocksOfFewValuesComeBackExactly) {
    TempDir dir;
    struct Case {
        const char* name;
        uint32_t channels;
        int fromLevel;  // exact from this level up
        std::function<void(uint32_t, uint32_t, uint8_t*)> texel;
    } cases[] = {
        // Any two colours, placed at random in the block.
        {"two colours", 3, 2, twoColours},
        // Three greys nearly evenly spaced, as a medical phantom has them:
        // they need weights at 0, 1/3 and 2/3 of a range reaching past the
        // brightest.
        {"three greys", 3, 2,
         [](uint32_t b, uint32_t t, uint8_t* p) {
             constexpr uint8_t greys[3] = {51, 76, 102};
             p[0] = p[1] = p[2] = greys[hash(b, t) % 3];
         }},
        {"two colours with alpha", 4, 2, twoColours},
        // Grey and alpha taking two value pairs.
        {"grey with two alphas", 4, 0,
         [](uint32_t b, uint32_t t, uint8_t* p) {
             const bool second = hash(b, t) & 1;
             p[0] = p[1] = p[2] = uint8_t(hash(b, second ? 3 : 4));
             p[3] = uint8_t(hash(b, second ? 5 : 6));
         }},
    };
    for (const Case& c : cases) {
        const Image image = blockImage(8, 6, c.channels, c.texel);
        const std::vector<uint8_t> expected = withAlphaChannel(image).pixels;
        for (int level = c.fromLevel; level <= 4; ++level)
            EXPECT_EQ(roundTrip(dir, image, level), expected) << c.name << ", level " << level;
    }
}

// Over the channels the image has: the encoder weighs alpha like each colour
// channel, so a higher level may trade a little of one for more of the other.
TEST(TexcodecUastcQuality, EveryLevelIsAtLeastAsGoodAsTheOneBelow) {
    TempDir dir;
    for (uint32_t channels : {3u, 4u})
        for (uint32_t seed : {3u, 8u}) {
            const Image image = syntheticImage(64, 48, channels, seed);
            const std::vector<uint8_t> expected = withAlphaChannel(image).pixels;
            double below = 0;
            for (int level = 0; level <= 4; ++level) {
                const double quality = psnr(roundTrip(dir, image, level), expected, int(channels));
                EXPECT_GE(quality, below) << channels << " channels, seed " << seed << ", level " << level;
                below = quality;
            }
        }
}

}  // namespace
}  // namespace vr::test

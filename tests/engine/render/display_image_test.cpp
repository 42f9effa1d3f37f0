/*
 * Checks the conversion of a linear film with premultiplied alpha into display bytes and PNG.
 * displaySettings reads background, exposure and tone map from a job, displayPixel converts one
 * pixel with them, and encodeDisplayImage converts a whole film. One test fixes single pixels to
 * known bytes; the run test then holds the encoder to displayPixel for each pixel it decodes back.
 * The file tests write through writeDisplayImage.
 */
#include "engine/render/display_image.h"
#include "engine/image/stb_codecs.h"

#include "core/color.h"
#include "core/json_io.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace vr {
namespace {

using Json = nlohmann::json;
using Bytes = std::array<unsigned char, 4>;

// The display image written as the renderer writes its PNG files.
void writeDisplayImage(const std::filesystem::path& path, const Film& film, int width, int height,
                       const DisplaySettings& settings) {
    // The image is encoded in full before atomicWrite is called, so a failure to encode leaves the
    // path untouched.
    atomicWrite(path, encodeDisplayImage(film, width, height, settings));
}

// The colour comes as Json so that a case can pass null for it.
Json job(const std::string& background, const Json& backgroundColor, double exposureEV, const std::string& toneMap) {
    Json j = test::validJob(test::validScene());
    j["output"]["background"] = background;
    j["output"]["backgroundColor"] = backgroundColor;
    j["display"]["exposureEV"] = exposureEV;
    j["display"]["toneMap"] = toneMap;
    return j;
}

TEST(DisplayImage, PixelBytes) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Json white = {1, 1, 1};
    struct Case {
        // Exposure scales by 2^EV before reinhard's x / (1 + x): 0.1 at alpha 0.5 is 0.2, 4 EV
        // make it 3.2, and 3.2 / 4.2 = 0.762 encodes as 226.
        Json job;
        // Colour is premultiplied: on a transparent background 0.25 at alpha 0.5 is divided back
        // to 0.5, which sRGB encodes as 188. On solid black the same alpha with colour 0.5 stays
        // 0.5, and the result is opaque.
        Rgba pixel;
        // Alpha 2 divides the colour as 2 and is clamped to 255 only as output; a NaN alpha
        // empties the whole pixel.
        Bytes bytes;
    } cases[] = {
        {job("transparent", nullptr, 0, "none"), {0, 0, 0, 0}, {0, 0, 0, 0}},
        {job("transparent", nullptr, 0, "none"), {0.25f, 0.25f, 0.25f, 0.5f}, {188, 188, 188, 128}},
        {job("solid", white, 0, "none"), {0, 0, 0, 0}, {255, 255, 255, 255}},
        {job("solid", Json{0, 0, 0}, 0, "none"), {0.5f, 0.5f, 0.5f, 0.5f}, {188, 188, 188, 255}},
        {job("transparent", nullptr, 0, "reinhard"), {1, 1, 1, 1}, {188, 188, 188, 255}},
        {job("transparent", nullptr, 1, "reinhard"), {0.5f, 0.5f, 0.5f, 1}, {188, 188, 188, 255}},
        {job("transparent", nullptr, 0, "none"), {3, 0, -1, 1}, {255, 0, 0, 255}},
        {job("transparent", nullptr, 4, "reinhard"), {0.1f, 0.1f, 0.1f, 0.5f}, {226, 226, 226, 128}},
        {job("transparent", nullptr, 0, "none"), {1, 1, 1, 2}, {188, 188, 188, 255}},
        // Infinity tone-maps to white; NaN channels give 0.
        {job("transparent", nullptr, 0, "reinhard"), {inf, nan, 0, 1}, {255, 0, 0, 255}},
        {job("transparent", nullptr, 0, "none"), {nan, 0.5f, 0, nan}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Bytes bytes = displayPixel(c.pixel, displaySettings(c.job));
        EXPECT_EQ(bytes, c.bytes) << c.job["display"].dump() << " " << c.pixel.r << "," << c.pixel.a;
    }
}

TEST(DisplayImage, RoundsHalvesAwayFromZero) {
    // 0.5 / 255 lies exactly between bytes 0 and 1 on the alpha channel.
    DisplaySettings settings;
    EXPECT_EQ(displayPixel({0, 0, 0, 0.5f / 255.0f}, settings)[3], 1);
    // Rounding halves to even would give 2 here.
    EXPECT_EQ(displayPixel({0, 0, 0, 2.5f / 255.0f}, settings)[3], 3);
}

TEST(DisplayImage, WritesDecodablePngDeterministically) {
    test::TempDir dir;
    const int width = 3, height = 2;
    Film film(width * height, Rgba(0.0f));
    // Rows follow one another from index 0: pixel 1 fills bytes 4 to 7, and pixel 5, the last of
    // the second row, bytes 20 to 23.
    film[1] = {0.25f, 0.25f, 0.25f, 0.5f};
    film[5] = {1.0f, 0.0f, 0.0f, 1.0f};
    const DisplaySettings settings = displaySettings(job("transparent", nullptr, 0, "none"));
    writeDisplayImage(dir / "a.png", film, width, height, settings);
    writeDisplayImage(dir / "b.png", film, width, height, settings);
    const std::string png = read(dir / "a.png");
    EXPECT_EQ(png, read(dir / "b.png"));
    EXPECT_EQ(png.substr(1, 3), "PNG");

    DecodedImage decoded = decodeRgba8(png);
    ASSERT_TRUE(decoded.rgba);
    ASSERT_EQ(decoded.width, width);
    ASSERT_EQ(decoded.height, height);
    const unsigned char* p = decoded.rgba.get();
    EXPECT_EQ(Bytes({p[4], p[5], p[6], p[7]}), Bytes({188, 188, 188, 128}));
    EXPECT_EQ(Bytes({p[20], p[21], p[22], p[23]}), Bytes({255, 0, 0, 255}));
    EXPECT_EQ(Bytes({p[0], p[1], p[2], p[3]}), Bytes({0, 0, 0, 0}));
}

// Runs of equal pixels convert once; a pixel that differs from the one before
// in any channel, even by its sign bit alone, converts on its own.
TEST(DisplayImage, EveryPixelOfARunGetsItsOwnBytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Rgba grey(0.25f, 0.25f, 0.25f, 0.5f);
    const Rgba changes[] = {{0.25f, 0.25f, 0.25f, 0.75f}, {0.25f, 0.5f, 0.25f, 0.5f}, {0.0f, 0.0f, 0.0f, 0.0f},
                            {-0.0f, 0.0f, 0.0f, 0.0f},     {nan, 0.0f, 0.0f, 1.0f},     {1.0f, 0.0f, 0.0f, 1.0f}};
    const int width = 4099, height = 3;  // rows and conversion chunks cross
    Film film(static_cast<std::size_t>(width) * height, grey);
    // 997 does not divide the width, so changes fall in different columns from row to row; the
    // 12297 pixels take 13 of them, and each kind occurs at least twice.
    for (std::size_t i = 0; i < film.size(); i += 997) film[i] = changes[(i / 997) % std::size(changes)];
    for (const char* background : {"transparent", "solid"}) {
        const DisplaySettings settings = displaySettings(job(background, Json{0.1, 0.2, 0.3}, 0.5, "reinhard"));
        DecodedImage decoded = decodeRgba8(encodeDisplayImage(film, width, height, settings));
        ASSERT_TRUE(decoded.rgba);
        for (std::size_t i = 0; i < film.size(); ++i) {
            const unsigned char* p = decoded.rgba.get() + 4 * i;
            ASSERT_EQ(Bytes({p[0], p[1], p[2], p[3]}), displayPixel(film[i], settings)) << background << " pixel " << i;
        }
    }
}

TEST(DisplayImage, SolidBackgroundWithoutColourIsAJsonError) {
    test::TempDir dir;
    Film film(1, Rgba(0.0f));
    EXPECT_THROW(writeDisplayImage(dir / "x.png", film, 1, 1, displaySettings(job("solid", nullptr, 0, "none"))),
                 nlohmann::json::exception);
    // The missing colour throws while the settings or the image are made, before any file step.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

}  // namespace
}  // namespace vr

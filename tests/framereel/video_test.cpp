/*
 * Writes PNG frames into a temporary directory, runs framereel on them and checks the MP4 it
 * makes, from the stream's tags down to decoded pixels. One test varies size, frame rate and
 * length over flat grey frames; the other varies the kind of PNG over an image with opaque, clear
 * and half-clear parts. Both assert a zero exit code first and the decoded frame count next,
 * because the pixel lookups need a finished file with that many frames.
 */
#include "framereel/png_writer.h"
#include "framereel/probe.h"
#include "framereel/run_framereel.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <png.h>

namespace framereel::test {
namespace {

// The colour channels come back within this much after 4:2:0 H.264.
constexpr int tolerance = 8;

// Alpha is not compared, since yuv420p video carries none.
void expectNear(Rgba actual, Rgba expected) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
}

// Frame k is a flat grey that rises with k, so the frames' order shows.
std::uint8_t greyOf(int frame) {
    // The highest frame used here is 50, which gives 190. From frame 72 on the sum no longer fits
    // a byte (40 + 216 = 256) and the grey would wrap to 0.
    return static_cast<std::uint8_t>(40 + 3 * frame);
}

TEST(FramereelVideo, H264WithTimingSizeAndBt709Tags) {
    // seconds is count / fps: 50 / 25 = 2.0, 30 / 120 = 0.25 and 3 / 1 = 3.0.
    struct Case {
        int width, height, fps, count;
        double seconds;
    };
    for (const Case c : {Case{64, 48, 25, 50, 2.0}, Case{32, 96, 120, 30, 0.25}, Case{48, 32, 1, 3, 3.0}}) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps, " + std::to_string(c.count) + " frames");
        vr::test::TempDir dir;
        for (int k = 1; k <= c.count; ++k) {
            const std::uint8_t g = greyOf(k);
            writePng(dir / frameName(k), c.width, c.height, [g](int, int) { return Rgba{g, g, g, 255}; });
        }
        const auto output = dir / "out.mp4";
        auto result = runFramereel(framereelArgs(dir.path(), output, c.width, c.height, c.fps, c.count));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");

        auto info = probe(output);
        EXPECT_EQ(info["codec_name"], "h264");
        EXPECT_NE(info["format_name"].find("mp4"), std::string::npos);
        EXPECT_EQ(info["width"], std::to_string(c.width));
        EXPECT_EQ(info["height"], std::to_string(c.height));
        EXPECT_EQ(info["pix_fmt"], "yuv420p");
        EXPECT_EQ(info["nb_read_frames"], std::to_string(c.count));
        EXPECT_NEAR(std::stod(info["duration"]), c.seconds, 1e-6);
        for (const auto& tags : {info, probeStreamColour(output)}) {
            EXPECT_EQ(tags.at("color_primaries"), "bt709");
            EXPECT_EQ(tags.at("color_transfer"), "bt709");
            EXPECT_EQ(tags.at("color_space"), "bt709");
            EXPECT_EQ(tags.at("color_range"), "tv");
        }
        // The container stores colour as numbers: 1 is BT.709 in each of the three fields, and a
        // full-range flag of 0 matches the "tv" range above.
        const ContainerColour colr = readContainerColour(output);
        EXPECT_EQ(colr.primaries, 1);
        EXPECT_EQ(colr.transfer, 1);
        EXPECT_EQ(colr.matrix, 1);
        EXPECT_EQ(colr.fullRange, 0);

        const auto times = presentationTimes(output);
        // Both counts are asserted because the loop below indexes times and video by k - 1.
        ASSERT_EQ(times.size(), static_cast<std::size_t>(c.count));
        const auto video = decodeVideo(output, c.width, c.height);
        ASSERT_EQ(video.frameCount(), static_cast<std::size_t>(c.count));
        for (int k = 1; k <= c.count; ++k) {
            // File names count from 1 but time starts at 0: at 25 fps, frame 50 is shown at 49 /
            // 25 = 1.96 s.
            EXPECT_NEAR(times[k - 1], (k - 1.0) / c.fps, 1e-6) << "frame " << k;
            const std::uint8_t g = greyOf(k);
            expectNear(video.at(k - 1, c.width / 2, c.height / 2), {g, g, g});
        }
    }
}

// Left half opaque, right half transparent at the top and half transparent
// at the bottom, in the kind's colour.
PixelAt quadrants(Rgba colour) {
    // The split at 32 assumes a 64 x 64 image. The lambda holds its own copy of the colour, so it
    // stays valid after the return.
    return [colour](int x, int y) {
        Rgba c = colour;
        c.a = x < 32 ? 255 : y < 32 ? 0 : 128;
        return c;
    };
}

// Adding 127 before dividing rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 =
// 100. Alpha 255 returns the value unchanged and alpha 0 gives 0.
std::uint8_t overBlack(std::uint8_t value, std::uint8_t alpha) {
    return static_cast<std::uint8_t>((value * alpha + 127) / 255);
}

TEST(FramereelVideo, EveryKindOfPngIsDrawnOverBlack) {
    const std::vector<PngKind> kinds = {
        {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8},
        {"RGBA 8-bit", PNG_COLOR_TYPE_RGBA, 8},
        {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16},
        {"RGBA 16-bit", PNG_COLOR_TYPE_RGBA, 16},
        {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8},
        {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16},
        {"grey and alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8},
        {"RGBA 8-bit interlaced", PNG_COLOR_TYPE_RGBA, 8, true},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const bool grey = kind.colorType == PNG_COLOR_TYPE_GRAY || kind.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
        // A palette counts as having alpha, because its entries carry transparency in this test.
        const bool alpha = kind.colorType != PNG_COLOR_TYPE_GRAY && kind.colorType != PNG_COLOR_TYPE_RGB;
        // Grey kinds need equal channels, as their files hold a single grey sample per pixel.
        const Rgba colour = grey ? Rgba{150, 150, 150} : Rgba{200, 120, 40};
        vr::test::TempDir dir;
        writePng(dir / frameName(1), kind, 64, 64, quadrants(colour));
        const auto output = dir / "out.mp4";
        auto result = runFramereel(framereelArgs(dir.path(), output, 64, 64, 30, 1));
        ASSERT_EQ(result.exitCode, 0) << result.err;

        const auto video = decodeVideo(output, 64, 64);
        ASSERT_EQ(video.frameCount(), 1u);
        // Kinds without alpha cannot store the transparency, so their right half must show the
        // full colour.
        auto seen = [&](std::uint8_t a) {
            const std::uint8_t shown = alpha ? a : 255;
            return Rgba{overBlack(colour.r, shown), overBlack(colour.g, shown), overBlack(colour.b, shown)};
        };
        // The four points are the quadrants' centres, far from the edges where compression and
        // halved chroma mix neighbouring colours.
        expectNear(video.at(0, 16, 16), colour);
        expectNear(video.at(0, 16, 48), colour);
        expectNear(video.at(0, 48, 16), seen(0));
        expectNear(video.at(0, 48, 48), seen(128));
    }
}

}  // namespace
}  // namespace framereel::test

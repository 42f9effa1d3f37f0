#include "framereel/png_writer.h"
#include "framereel/run_framereel.h"
#include "framereel/short_lived_parent.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>

namespace framereel::test {
namespace {

// Frames 1 to `count` as hard links to the `sources`, in turn: cheap to make,
// and the names framereel opens are the frame names themselves.
void linkFrames(const vr::test::TempDir& dir, const std::vector<std::filesystem::path>& sources, int count) {
    for (int k = 1; k <= count; ++k)
        std::filesystem::create_hard_link(sources[static_cast<std::size_t>(k) % sources.size()], dir / frameName(k));
}

TEST(FramereelParent, LeavingDuringEncodingStopsBeforeTheNextFrame) {
    vr::test::TempDir frames, out;
    const auto source = out / "source.png";
    writePng(source, 32, 32, [](int x, int y) { return Rgba{static_cast<std::uint8_t>(8 * x), static_cast<std::uint8_t>(8 * y), 99}; });
    linkFrames(frames, {source}, 1800);
    const auto output = out / "out.mp4";

    auto result = runWhileParentLeaves(framereelArgs(frames.path(), output, 32, 32, 30, 1800), frames.path(), frameName(5));
    EXPECT_TRUE(result.triggered);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "H.264 encoder stopped.\n");
    EXPECT_FALSE(std::filesystem::exists(output)) << "the cancelled video is removed";
}

// Noise that changes every frame keeps the encoder busy: it holds back dozens
// of frames for its look-ahead and encodes them only while the file is being
// finished, which then takes far longer than the 50 ms between parent checks.
std::vector<std::filesystem::path> noiseImages(const vr::test::TempDir& dir, int width, int height) {
    std::vector<std::filesystem::path> images;
    std::uint32_t state = 2463534242u;
    for (int i = 0; i < 8; ++i) {
        images.push_back(dir / ("noise" + std::to_string(i) + ".png"));
        const auto random = [&state](int, int) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;  // xorshift32
            return Rgba{static_cast<std::uint8_t>(state), static_cast<std::uint8_t>(state >> 8),
                        static_cast<std::uint8_t>(state >> 16), 255};
        };
        writePng(images.back(), {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8}, width, height, random, 0);
    }
    return images;
}

TEST(FramereelParent, LeavingWhileFinishingStops) {
    vr::test::TempDir frames, out;
    linkFrames(frames, noiseImages(out, 320, 180), 60);
    const auto output = out / "out.mp4";

    // The last frame is opened after the last parent check of the frame loop,
    // so the parent is gone by the time finishing begins.
    auto result = runWhileParentLeaves(framereelArgs(frames.path(), output, 320, 180, 30, 60), frames.path(), frameName(60));
    EXPECT_TRUE(result.triggered);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "Editor closed during video finishing.\n");
    EXPECT_FALSE(std::filesystem::exists(output)) << "the cancelled video is removed";
}

}  // namespace
}  // namespace framereel::test

/*
 * Runs framereel with argument lists on both sides of its limits and checks exit code, output and
 * error text. Rejected lists must all give the same line and leave no output file. Accepted lists
 * are recognised by what happens next: either the video succeeds or the run stops at a missing
 * second frame.
 */
#include "framereel/png_writer.h"
#include "framereel/run_framereel.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace framereel::test {
namespace {

const std::string invalidLine = "Invalid video dimensions, frame rate or frame count.\n";

Rgba grey(int, int) {
    return {90, 90, 90, 255};
}

TEST(FramereelArguments, BadListsFailWithoutCreatingTheOutput) {
    vr::test::TempDir dir;
    // A valid 64x64 first frame is present, so a list accepted by mistake would get past frame 1
    // instead of failing for lack of input.
    writePng(dir / frameName(1), 64, 64, grey);
    const std::string f = dir.path().string(), o = (dir / "out.mp4").string();
    // The first three lists have the wrong number of arguments: none, five and seven. The next
    // ones step just outside the limits: sizes below 32, above 4096 or odd, rates outside 1 to
    // 120, counts outside 1 to 1800. The rest are malformed or overflowing numbers; the last is
    // 2^63, one more than a signed 64-bit integer holds.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {f, o, "64", "64", "25"},
        {f, o, "64", "64", "25", "1", "1"},
        {f, o, "30", "64", "25", "1"},
        {f, o, "4098", "64", "25", "1"},
        {f, o, "63", "64", "25", "1"},
        {f, o, "64", "65", "25", "1"},
        {f, o, "64", "4097", "25", "1"},
        {f, o, "64", "64", "0", "1"},
        {f, o, "64", "64", "121", "1"},
        {f, o, "64", "64", "25", "0"},
        {f, o, "64", "64", "25", "1801"},
        {f, o, "-64", "64", "25", "1"},
        {f, o, " 64", "64", "25", "1"},
        {f, o, "64 ", "64", "25", "1"},
        {f, o, "64px", "64", "25", "1"},
        {f, o, "", "64", "25", "1"},
        {f, o, "+", "64", "25", "1"},
        {f, o, "-", "64", "25", "1"},
        {f, o, "++64", "64", "25", "1"},
        {f, o, "+-64", "64", "25", "1"},
        {f, o, "0x40", "64", "25", "1"},
        {f, o, "64.0", "64", "25", "1"},
        {f, o, "18446744073709551680", "64", "25", "1"},  // 64 after wrapping 64 bits
        {f, o, "64", "64", "4294967321", "1"},            // 25 after wrapping 32 bits
        {f, o, "64", "64", "25", "9223372036854775808"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        auto result = runFramereel(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, invalidLine);
        EXPECT_FALSE(std::filesystem::exists(o));
    }
}

// An accepted list goes on to read the frames: with only frame001.png there,
// a longer video stops at frame 2.
TEST(FramereelArguments, GoodListsAreAccepted) {
    struct Case {
        std::vector<std::string> numbers;  // width, height, fps, count
        int frameWidth, frameHeight;
        std::string err;
    };
    // Leading zeros must still mean decimal: read as octal, "0064" would be 52 and no longer match
    // the 64-pixel frame. The last two cases sit on the limits themselves, and their error at
    // frame 2 shows that frame 1 was accepted.
    const std::vector<Case> cases = {
        {{"+64", "+48", "+25", "+1"}, 64, 48, ""},
        {{"0064", "048", "025", "01"}, 64, 48, ""},
        {{"32", "4096", "120", "1800"}, 32, 4096, "Could not decode PNG frame 2.\n"},
        {{"4096", "32", "1", "2"}, 4096, 32, "Could not decode PNG frame 2.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.numbers));
        vr::test::TempDir dir;
        writePng(dir / frameName(1), c.frameWidth, c.frameHeight, grey);
        std::vector<std::string> args = {dir.path().string(), (dir / "out.mp4").string()};
        args.insert(args.end(), c.numbers.begin(), c.numbers.end());
        auto result = runFramereel(args);
        EXPECT_EQ(result.exitCode, c.err.empty() ? 0 : 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

}  // namespace
}  // namespace framereel::test

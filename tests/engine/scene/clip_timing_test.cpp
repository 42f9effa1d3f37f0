/*
 * Checks the arithmetic that turns scene time into a key position and then into an interpolated
 * value. Tables of times cover clip wrapping and clamping, the key search with its edge cases, and
 * the blend between two keys. The interpolation cases take their positions from the key search, so
 * an error there shows in both.
 */
#include "engine/scene/clip_timing.h"

#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <vector>

namespace vr {
namespace {

// Keys are read through at(), so a search that asks for an index past the last key throws instead
// of reading stray memory.
KeyPosition findKeys(const std::vector<float>& times, double tau) {
    return vr::findKeys(times.size(), tau, [&](std::uint64_t i) { return times.at(i); });
}

using Json = nlohmann::json;

// The interval is two seconds of source at speed 2, so it plays in one scene second from time 10:
// time 10.5 gives 1 + 0.5 * 2 = 2.
Json clip(const std::string& mode) {
    return {{"inSeconds", 1.0}, {"outSeconds", 3.0}, {"startSeconds", 10.0}, {"speed", 2.0}, {"mode", mode}};
}

TEST(ClipTime, LoopsOrClampsTheInterval) {
    struct Case {
        const char* mode;
        double time, expected;
    };
    // Before the start the offset is negative: at 9.5 it is -1, which loop wraps to 1 (result 2)
    // and clamp holds at 0 (result 1). At 11.25 the offset 2.5 wraps to 0.5.
    const Case cases[] = {
        {"loop", 10.0, 1.0}, {"loop", 10.5, 2.0}, {"loop", 11.0, 1.0},  {"loop", 9.5, 2.0},   {"loop", 11.25, 1.5},
        {"clamp", 10.0, 1.0}, {"clamp", 10.5, 2.0}, {"clamp", 11.0, 3.0}, {"clamp", 40.0, 3.0}, {"clamp", 9.5, 1.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(clipTime(clip(c.mode), c.time), c.expected) << c.mode << " " << c.time;
}

TEST(ClipTime, LoopNeverReachesTheEnd) {
    for (double time : {11.0, 12.0, 13.0}) EXPECT_DOUBLE_EQ(clipTime(clip("loop"), time), 1.0);
}

TEST(ClipTime, EmptyIntervalFails) {
    Json bad = clip("loop");
    // An end equal to the start leaves a zero length, which no time can be wrapped by.
    bad["outSeconds"] = 1.0;
    test::expectError([&] { clipTime(bad, 0.0); }, "SCHEMA_INVALID", "Clip interval");
}

TEST(FindKeys, WalksToTheLastKeyReached) {
    const std::vector<float> times{0.0f, 1.0f, 3.0f};
    struct Case {
        double tau;
        std::size_t j, q;
        float u;
    };
    const Case cases[] = {{-1.0, 0, 1, 0.0f}, {0.0, 0, 1, 0.0f}, {0.25, 0, 1, 0.25f},
                          {1.0, 1, 2, 0.0f},  {2.0, 1, 2, 0.5f}, {3.0, 2, 2, 0.0f},  {9.0, 2, 2, 0.0f}};
    for (const Case& c : cases) {
        const KeyPosition at = findKeys(times, c.tau);
        EXPECT_EQ(at.j, c.j) << c.tau;
        EXPECT_EQ(at.q, c.q) << c.tau;
        EXPECT_FLOAT_EQ(at.u, c.u) << c.tau;
    }
    // With a single key there is no next key, so q stays on key 0 however late the time is.
    EXPECT_EQ(findKeys(std::vector<float>{2.0f}, 5.0).q, 0u);
}

TEST(FindKeys, EqualOrTinyKeyGapsStayInRange) {
    EXPECT_EQ(findKeys(std::vector<float>{1.0f, 1.0f}, 0.0).u, 0.0f);
    const float tiny = 1e-45f;
    // -1 / 1e-45 lies beyond the float range.
    EXPECT_EQ(findKeys(std::vector<float>{0.0f, tiny}, -1.0).u, 0.0f);
}

TEST(Interpolate, ThreeModesAtAndBetweenKeys) {
    const std::vector<float> times{0.0f, 2.0f};
    const KeyPosition start = findKeys(times, 0.0), middle = findKeys(times, 1.0), end = findKeys(times, 1.9999999);
    EXPECT_EQ(interpolate(Interpolation::step, middle, 4.0f, 8.0f, 0, 0), 4.0f);
    EXPECT_EQ(interpolate(Interpolation::linear, middle, 4.0f, 8.0f, 0, 0), 6.0f);
    EXPECT_EQ(interpolate(Interpolation::cubicSpline, start, 4.0f, 8.0f, 100.0f, -100.0f), 4.0f);
    // Hermite at u = 1/2: (v0 + v1) / 2 + delta (m0 - m1) / 8.
    EXPECT_FLOAT_EQ(interpolate(Interpolation::cubicSpline, middle, 4.0f, 8.0f, 1.0f, 3.0f), 6.0f + 2.0f * (1.0f - 3.0f) / 8.0f);
    EXPECT_NEAR(interpolate(Interpolation::cubicSpline, end, 4.0f, 8.0f, 1.0f, 3.0f), 8.0f, 1e-5f);
    // At the middle key j is 1 and u is 0, so the result is exactly that key's value and the
    // tangents drop out.
    const KeyPosition reached = findKeys(std::vector<float>{0.0f, 2.0f, 4.0f}, 2.0);
    EXPECT_EQ(interpolate(Interpolation::cubicSpline, reached, 8.0f, 1.0f, 5.0f, 5.0f), 8.0f);
}

}  // namespace
}  // namespace vr

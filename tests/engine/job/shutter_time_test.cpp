/*
 * Checks when each shutter sample of a frame is taken and which scene state goes with it.
 * shutterClock reads the timing out of scene and job; ruleSampleTime derives a time from that
 * clock, while sampleInstant, in the layer cases, takes the time from a host's frame plan or from
 * the request itself. Rule supplies scene and job for both paths, and the layer tests use times
 * outside the timeline to show that they pass through unchanged.
 */
#include "engine/job/shutter_time.h"

#include "support/expect_error.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

using Json = nlohmann::json;
using test::hostFramePlan;
using test::planSample;

// The scene and job of the shutter cases: fps 24/1, a timeline from 0 to 10.
struct Rule {
    Json scene = test::validScene();
    Json job = test::validJob(scene);

    Rule(double angle, int steps, const char* alignment, std::int64_t startFrame) {
        job["quality"]["shutter"] = {{"angle", angle}, {"steps", steps}, {"alignment", alignment}, {"weighting", "box"}};
        job["startFrame"] = startFrame;
    }
    // The clock is made anew on each call, so a test may edit scene or job after construction and
    // still see the change.
    double time(int outputIndex, int step) const { return ruleSampleTime(shutterClock(scene, job), outputIndex, step); }
};

TEST(ShutterTime, RulePlacesSamplesByAlignment) {
    struct Case {
        double angle;
        int steps;
        const char* alignment;
        int step;
        double expected;
    };
    // Start frame 10 is 10 / 24 s, and 180 degrees opens the shutter for half a frame, 0.5 / 24 s.
    // Samples sit mid-step: (step + 0.5) / steps of the opening, less 0 for leading, 0.5 for
    // centered and 1 for trailing. Step 0 of 2 centered gives 0.25 - 0.5 = -0.25.
    const Case cases[] = {
        {180, 1, "leading", 0, 10.0 / 24 + (0.5 / 24) * 0.5},
        {180, 1, "centered", 0, 10.0 / 24},
        {180, 1, "trailing", 0, 10.0 / 24 - (0.5 / 24) * 0.5},
        {0, 1, "leading", 0, 10.0 / 24},
        {0, 1, "centered", 0, 10.0 / 24},
        {0, 1, "trailing", 0, 10.0 / 24},
        {180, 2, "centered", 0, 10.0 / 24 + (0.5 / 24) * -0.25},
        {180, 2, "centered", 1, 10.0 / 24 + (0.5 / 24) * 0.25},
        {360, 4, "leading", 3, 10.0 / 24 + (1.0 / 24) * (3.5 / 4)},
    };
    for (const Case& c : cases) {
        const Rule rule(c.angle, c.steps, c.alignment, 10);
        EXPECT_DOUBLE_EQ(rule.time(0, c.step), c.expected) << c.alignment << " angle " << c.angle << " step " << c.step;
    }
}

TEST(ShutterTime, AngleIsReadAsAFloat) {
    // 100.1 is not a float; the rule uses its nearest float.
    const Rule rule(100.1, 1, "leading", 0);
    // Compared without tolerance: the float is widened first and the rest is done in double.
    EXPECT_EQ(rule.time(0, 0), (static_cast<double>(100.1f) / 360.0) / 24.0 * 0.5);
    EXPECT_NE(rule.time(0, 0), (100.1 / 360.0) / 24.0 * 0.5);
}

TEST(ShutterTime, RuleTimesAreClampedToTheTimeline) {
    Rule late(180, 1, "leading", 239);  // frame 239 + a quarter frame lies past 10 s
    // Output 1 is frame 240, already at 10 s, so its leading offset overshoots the end.
    EXPECT_EQ(late.time(1, 0), 10.0);
    Rule early(180, 1, "trailing", 0);
    early.scene["timelineStartSeconds"] = 0.001;
    EXPECT_EQ(early.time(0, 0), 0.001);
    Rule origin(0, 1, "centered", 0);
    origin.scene["timelineOriginSeconds"] = 2.5;
    // 24 frames are 1 s, counted from the origin 2.5.
    EXPECT_EQ(origin.time(24, 0), 3.5);
}

TEST(ShutterTime, LayerFrameTakesThePlannedTimeUnclamped) {
    const Rule rule(180, 2, "centered", 0);
    const ShutterClock clock = shutterClock(rule.scene, rule.job);
    const Json request = {{"integration", test::layerIntegration("job-1")}};
    const Json hostPlan = hostFramePlan({planSample(0, 0, 42.0), planSample(0, 1, -3.0)});
    EXPECT_EQ(sampleInstant(clock, request, hostPlan, nullptr, 0, 0).time, 42.0);
    EXPECT_EQ(sampleInstant(clock, request, hostPlan, nullptr, 0, 1).time, -3.0);
    EXPECT_EQ(sampleInstant(clock, request, hostPlan, nullptr, 0, 1).state, nullptr);
    test::expectError([&] { sampleInstant(clock, request, hostPlan, nullptr, 1, 0); }, "FRAME_PLAN_MISMATCH",
                      "Missing planned sample");

    Json scene = test::validScene();
    // Only step 1 has a state, so step 0 fails although its time is planned.
    const Json stateSet = {{"states", {{{"outputIndex", 0}, {"shutterIndex", 1}, {"sampleTimeSeconds", -3.0},
                                        {"scene", scene}}}}};
    const SampleInstant instant = sampleInstant(clock, request, hostPlan, stateSet, 0, 1);
    ASSERT_NE(instant.state, nullptr);
    EXPECT_EQ(*instant.state, scene);
    test::expectError([&] { sampleInstant(clock, request, hostPlan, stateSet, 0, 0); }, "FRAME_PLAN_MISMATCH",
                      "Missing evaluated state");
}

TEST(ShutterTime, LayerSampleFixesTimeAndState) {
    const Rule rule(180, 2, "centered", 0);
    const ShutterClock clock = shutterClock(rule.scene, rule.job);
    Json request = {{"integration", test::layerIntegration("job-1")}, {"sampleTimeSeconds", 99.5},
                    {"evaluatedState", nullptr}};
    request["integration"]["scope"] = "layerSample";
    for (int step : {0, 1}) {
        // The empty plan and output index 3 do not matter: this scope looks neither up.
        const SampleInstant instant = sampleInstant(clock, request, Json::object(), nullptr, 3, step);
        EXPECT_EQ(instant.time, 99.5);
        EXPECT_EQ(instant.state, nullptr);  // the base scene
    }
    request["evaluatedState"] = {{"scene", rule.scene}};
    EXPECT_EQ(*sampleInstant(clock, request, Json::object(), nullptr, 0, 0).state, rule.scene);
}

}  // namespace
}  // namespace vr

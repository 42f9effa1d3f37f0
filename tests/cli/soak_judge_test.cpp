/*
 * Feeds made-up samples through recordSoakSample and checks the judgement taken from the resulting
 * SoakState: slope, growth, pass or fail and the summary record. No process is measured and no
 * time passes, so limits can be hit to the byte. A sample counts from cycle 100 on and once 60
 * seconds have gone by, and a pass needs the target time, a baseline, and growth and slope within
 * their bounds.
 */
#include "cli/soak_judge.h"

#include "core/schema.h"

#include <gtest/gtest.h>

#include <vector>

namespace vr {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

SoakState run(const std::vector<SoakSample>& samples) {
    SoakState state;
    for (const SoakSample& sample : samples) recordSoakSample(state, sample);
    return state;
}

// Cycles 1..count at one second each, the resident size given per cycle.
std::vector<SoakSample> steady(std::uint64_t count, double secondsPerCycle, std::uint64_t (*resident)(std::uint64_t)) {
    std::vector<SoakSample> samples;
    for (std::uint64_t n = 1; n <= count; ++n) samples.push_back({n, resident(n), n * secondsPerCycle});
    return samples;
}

TEST(SoakJudge, NothingIsCountedBeforeSixtySecondsOrCycleHundred) {
    // 200 fast cycles within 30 s, and 99 slow cycles past 60 s: never warm.
    for (const auto& samples : {steady(200, 0.15, [](std::uint64_t) { return 100 * MiB; }),
                                steady(99, 1.0, [](std::uint64_t) { return 100 * MiB; })}) {
        const SoakState state = run(samples);
        EXPECT_EQ(state.counted, 0u);
        // Both runs are past the target of 20 seconds, 200 x 0.15 = 30 and 99 x 1.0 = 99, so
        // complete is true and only the missing warm-up keeps them from passing.
        const auto summary = soakSummary(state, 20);
        EXPECT_TRUE(summary["steadyBaselineBytes"].is_null());
        EXPECT_EQ(summary["warmupComplete"], false);
        EXPECT_EQ(summary["slopeBytesPerMinute"], 0.0);
        EXPECT_EQ(summary["steadyGrowthBytes"], 0);
        EXPECT_EQ(summary["complete"], true);
        EXPECT_EQ(summary["passed"], false) << "a run that never warms up never passes";
    }
}

TEST(SoakJudge, OneCountedSamplePassesOnTheGrowthBoundAlone) {
    // The second sample sits exactly on both limits and counts; the first misses both.
    const SoakState state = run({{99, 50 * MiB, 59.5}, {100, 50 * MiB, 60.0}});
    EXPECT_EQ(state.counted, 1u);
    EXPECT_EQ(soakSlopeBytesPerSecond(state), 0.0);
    EXPECT_EQ(state.baselineBytes, 50 * MiB);
    EXPECT_TRUE(soakPassed(state, 60.0));
    EXPECT_FALSE(soakPassed(state, 60.5)) << "not complete yet";
}

TEST(SoakJudge, GrowthBoundIsTenPercentOfTheBaselineOrSixtyFourMiB) {
    struct Case {
        std::uint64_t baseline;
        std::uint64_t growth;
        bool passes;
    };
    // Ten percent of 1024 MiB is 107374182.4 bytes, so 107374182 passes and one more fails. For
    // 100 MiB ten percent is only 10 MiB, and the 64 MiB floor applies.
    const std::vector<Case> cases = {
        {1024 * MiB, 107374182, true},  {1024 * MiB, 107374183, false},
        {100 * MiB, 64 * MiB, true},    {100 * MiB, 64 * MiB + 1, false},
    };
    for (const Case& c : cases) {
        // One counted sample leaves the slope at 0, so the growth bound alone decides.
        SoakState state = run({{100, c.baseline, 60.0}});
        state.residentBytes = c.baseline + c.growth;
        EXPECT_EQ(soakGrowthBytes(state), c.growth);
        EXPECT_EQ(soakPassed(state, 60.0), c.passes) << c.baseline << " + " << c.growth;
    }
}

TEST(SoakJudge, SteadyClimbFailsOnTheSlope) {
    // 2 MiB a minute from a 1 GiB baseline: the growth bound alone would pass.
    auto samples = steady(300, 1.0, [](std::uint64_t n) { return 1024 * MiB + n * (2 * MiB / 60); });
    const SoakState state = run(samples);
    EXPECT_GT(state.counted, 100u);
    EXPECT_NEAR(soakSlopeBytesPerSecond(state) * 60, 2.0 * MiB, 0.01 * MiB);
    // Integer division makes the step 34952 bytes a cycle. From cycle 100 to 300 that is 200 x
    // 34952 = 6990400 bytes, far under the growth bound, so the slope is what fails the run.
    EXPECT_LE(soakGrowthBytes(state), 107374182u);
    EXPECT_FALSE(soakPassed(state, 300));
    const auto flat = run(steady(300, 1.0, [](std::uint64_t) { return 1024 * MiB; }));
    EXPECT_TRUE(soakPassed(flat, 300));
}

TEST(SoakJudge, FailedSamplesAreLeftOutAndTheRunDoesNotPass) {
    // A resident size of 0 stands for a failed reading.
    auto samples = steady(300, 1.0, [](std::uint64_t n) { return n % 50 == 0 ? 0 : 200 * MiB; });
    const SoakState state = run(samples);
    EXPECT_EQ(state.baselineBytes, 200 * MiB) << "cycle 100 failed: the baseline comes from cycle 101";
    // Cycles 100 to 300 are 201 samples, less the failed ones at 100, 150, 200, 250 and 300.
    EXPECT_EQ(state.counted, 201u - 5u);
    EXPECT_EQ(state.peakResidentBytes, 200 * MiB);
    EXPECT_EQ(soakSlopeBytesPerSecond(state), 0.0);
    EXPECT_FALSE(soakPassed(state, 300));
    // The same run without failures passes.
    EXPECT_TRUE(soakPassed(run(steady(300, 1.0, [](std::uint64_t) { return 200 * MiB; })), 300));
}

TEST(SoakJudge, SummaryRecord) {
    const SoakState state = run({{1, 10 * MiB, 0.5}, {2, 12 * MiB, 1.25}, {3, 11 * MiB, 2.5}});
    const auto summary = soakSummary(state, 2.0);
    // A field added to or dropped from the record changes this count.
    EXPECT_EQ(summary.size(), 14u);
    EXPECT_EQ(summary["schemaVersion"], "0.6.0");
    EXPECT_EQ(summary["cycles"], 3);
    EXPECT_EQ(summary["elapsedSeconds"], 2.5);
    EXPECT_EQ(summary["targetSeconds"], 2.0);
    EXPECT_EQ(summary["residentBytes"], 11 * MiB);
    EXPECT_EQ(summary["peakResidentBytes"], 12 * MiB);
    EXPECT_EQ(summary["platform"], "Linux-x86_64");
    EXPECT_EQ(summary["complete"], true);
    EXPECT_EQ(summary["passed"], false);
}

}  // namespace
}  // namespace vr

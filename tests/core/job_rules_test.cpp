/*
 * Checks validateJob, which holds a render job against its scene and throws an Error with a fixed
 * code and message at the first broken rule. The tests start from a valid job, change a few
 * members and compare both texts. Since a job can break several rules at once, the order of the
 * checks is part of the behaviour and is tested too.
 */
#include "core/canonical.h"
#include "core/job_rules.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace vr {
namespace {

using Json = nlohmann::json;
using test::expectError;

// 2^53 - 1, the largest integer a double holds without sharing its value with a neighbour.
constexpr std::uint64_t maxSafe = 9007199254740991u;

// Turns the plain job into a layer job. The id given to the integration must equal the job's own
// id, and a layer job has to use this format and bit depth.
Json layerJob(const Json& scene) {
    Json job = test::validJob(scene);
    job["integration"] = test::layerIntegration("job-1");
    job["output"]["format"] = "rgba32fSequence";
    job["output"]["bitDepth"] = 32;
    return job;
}

TEST(JobRules, ValidPlainAndLayerJobsPass) {
    const Json scene = test::validScene();
    EXPECT_NO_THROW(validateJob(scene, test::validJob(scene)));
    EXPECT_NO_THROW(validateJob(scene, layerJob(scene)));
    // Members that are carried but not read do not matter.
    Json job = test::validJob(scene);
    job["deviceId"] = "cpu-0";
    job["audio"] = {{"assetId", "a"}, {"timelineStartSeconds", 0}, {"sampleRate", 48000}, {"channels", 2}};
    job["output"]["background"] = "solid";
    job["output"]["backgroundColor"] = {0, 0, 0};
    EXPECT_NO_THROW(validateJob(scene, job));
}

TEST(JobRules, EachRuleRefusesItsMutation) {
    struct Case {
        const char* name;
        std::function<void(Json&)> mutate;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"schema", [](Json& j) { j["quality"]["spp"] = 0; }, "SCHEMA_INVALID", "Schema mismatch at /quality/spp"},
        {"frame range",
         [](Json& j) {
             // The last frame is start + count - 1, here 2^53, one past the limit. With a count of
             // 1 the same start is valid.
             j["startFrame"] = maxSafe;
             j["frameCount"] = 2;
         },
         "SCHEMA_INVALID", "Frame range overflows SafeInt"},
        {"budget", [](Json& j) { j["width"] = 16384; j["height"] = 16384; j["frameCount"] = 1; },
         "OUTPUT_DISK_BUDGET_EXCEEDED", "Output exceeds the 4 GiB budget"},
        {"mp4", [](Json& j) { j["output"]["format"] = "mp4"; }, "CAPABILITY_UNSUPPORTED",
         "MP4 encoder is not yet accepted on this build"},
        {"scene hash", [](Json& j) { j["sceneHash"] = std::string(64, '0'); }, "SOURCE_HASH_MISMATCH", "Scene mismatch"},
        {"scene revision", [](Json& j) { j["sceneRevision"] = 2; }, "SOURCE_HASH_MISMATCH", "Scene mismatch"},
        {"gpu", [](Json& j) { j["device"] = "gpu"; }, "CAPABILITY_UNSUPPORTED", "GPU backend not accepted on this build"},
        {"camera", [](Json& j) { j["cameraId"] = "other"; }, "REFERENCE_MISSING", "Camera missing"},
        {"zero shutter", [](Json& j) { j["quality"]["shutter"]["angle"] = 0.0; j["quality"]["shutter"]["steps"] = 2; },
         "TEMPORAL_MODE_CONFLICT", "Zero shutter requires one step"},
        {"child job", [](Json& j) { j["integration"] = test::layerIntegration("other"); }, "JOB_ID_MISMATCH",
         "Child job mismatch"},
        {"solid without colour", [](Json& j) { j["output"]["background"] = "solid"; }, "SCHEMA_INVALID",
         "Background colour required"},
    };
    const Json scene = test::validScene();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so a refusal comes from one mutation and not from an earlier
        // one.
        Json job = test::validJob(scene);
        c.mutate(job);
        expectError([&] { validateJob(scene, job); }, c.code, c.message);
    }
}

TEST(JobRules, LayerJobsNeedTheCanonicalOutput) {
    const std::function<void(Json&)> mutations[] = {
        [](Json& j) { j["output"]["format"] = "pngSequence"; },
        [](Json& j) { j["output"]["background"] = "solid"; j["output"]["backgroundColor"] = {0, 0, 0}; },
        [](Json& j) { j["output"]["bitDepth"] = 8; },
        [](Json& j) { j["audio"] = {{"assetId", "a"}, {"timelineStartSeconds", 0}, {"sampleRate", 48000}, {"channels", 1}}; },
    };
    const Json scene = test::validScene();
    for (const auto& mutate : mutations) {
        Json job = layerJob(scene);
        mutate(job);
        expectError([&] { validateJob(scene, job); }, "CONTRACT_CONFLICT", "Canonical layer output required");
        // A child id mismatch is found first.
        job["integration"]["childJobId"] = "other";
        expectError([&] { validateJob(scene, job); }, "JOB_ID_MISMATCH", "Child job mismatch");
    }
}

TEST(JobRules, FrameRangeAndBudgetBoundaries) {
    struct Case {
        std::uint64_t width, height, startFrame, frameCount;
        bool passes;
    };
    // Each pair of sizes brackets the 4 GiB budget. The one-pixel pair fits a cost of 1049 bytes a
    // frame: 4094344 * 1049 = 4294966856 is within 4294967296, and one more frame gives
    // 4294967905. Small frames are thus not charged for their pixels alone; at 1920 x 1080 the
    // limit works out at about 24 bytes a pixel.
    const Case cases[] = {
        {64, 32, maxSafe, 1, true},  {64, 32, maxSafe - 1, 2, true}, {1920, 1080, 0, 86, true},
        {1920, 1080, 0, 87, false},  {3840, 2160, 0, 21, true},      {3840, 2160, 0, 22, false},
        {1, 1, 0, 4094344, true},    {1, 1, 0, 4094345, false},
    };
    const Json scene = test::validScene();
    for (const auto& c : cases) {
        Json job = test::validJob(scene);
        job["width"] = c.width;
        job["height"] = c.height;
        job["startFrame"] = c.startFrame;
        job["frameCount"] = c.frameCount;
        SCOPED_TRACE(job.dump());
        if (c.passes)
            EXPECT_NO_THROW(validateJob(scene, job));
        else
            expectError([&] { validateJob(scene, job); }, "OUTPUT_DISK_BUDGET_EXCEEDED", "Output exceeds the 4 GiB budget");
    }
}

TEST(JobRules, OrderOfChecks) {
    const Json scene = test::validScene();
    Json job = test::validJob(scene);
    // Two faults in one job: the format is refused before the scene hash is compared.
    job["output"]["format"] = "mp4";
    job["sceneHash"] = std::string(64, '0');
    expectError([&] { validateJob(scene, job); }, "CAPABILITY_UNSUPPORTED", "MP4 encoder is not yet accepted on this build");

    job = test::validJob(scene);
    job["device"] = "gpu";
    // The device is likewise judged before the camera is looked up.
    job["cameraId"] = "unknown";
    expectError([&] { validateJob(scene, job); }, "CAPABILITY_UNSUPPORTED", "GPU backend not accepted on this build");

    job = test::validJob(scene);
    // A shutter with many steps is valid as long as its angle is not zero.
    job["quality"]["shutter"] = {{"angle", 180}, {"steps", 256}, {"alignment", "leading"}, {"weighting", "box"}};
    EXPECT_NO_THROW(validateJob(scene, job));
}

TEST(JobRules, SceneIsReadWithCheckedAccess) {
    Json job = test::validJob(test::validScene());
    Json broken = {{"revision", 3}};
    // The hash is made to match, so the job gets past the scene comparison and validation goes on
    // to members this scene lacks. Those reads must throw the library's exception, since
    // operator[] on a missing key of a const value is undefined.
    job["sceneHash"] = hash(broken);
    EXPECT_THROW(validateJob(broken, job), nlohmann::json::exception);
}

}  // namespace
}  // namespace vr

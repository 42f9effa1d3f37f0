/*
 * Checks that compileJob resolves a job against its scene into a JobPlan: the camera named by the
 * job with its node, the thread count, the film size and the outline flag. Both tests start from
 * TwoCameras, whose valid job they compile as it is or after adjusting it.
 */
#include "engine/job/job_plan.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

using Json = nlohmann::json;

// A scene with a second, orthographic camera "side" on the root node, which
// the job names; the active camera stays the first.
struct TwoCameras {
    TwoCameras() {
        scene = test::validScene();
        Json side = scene["cameras"][0];
        side["id"] = "side";
        side["nodeId"] = "root";
        side["projection"] = "orthographic";
        side["orthoHeight"] = 3;
        side["fovYDegrees"] = nullptr;
        scene["cameras"].push_back(side);
        job = test::validJob(scene);
        job["cameraId"] = "side";
    }
    Json scene;
    Json job;
};

TEST(JobPlan, TakesTheJobsCameraAndItsNode) {
    TwoCameras c;
    const JobPlan plan = compileJob(c.scene, c.job, false, 12);
    EXPECT_FALSE(plan.camera.perspective);
    // Half the orthographic height: 3 / 2.
    EXPECT_EQ(plan.camera.scale, 1.5f);
    EXPECT_EQ(plan.cameraNodeId, "root");
    EXPECT_FALSE(plan.outlines);
}

TEST(JobPlan, ResolvesThreadsAndSizesTheFilmIn64Bits) {
    TwoCameras c;
    c.job["threads"] = 0;
    c.job["width"] = 8192;
    c.job["height"] = 8193;
    const JobPlan plan = compileJob(c.scene, c.job, true, 12);
    // A job count of 0 takes the 12 passed in, less 2.
    EXPECT_EQ(plan.threads, 10);
    // 16 bytes a pixel, 1,073,872,896 in all.
    EXPECT_EQ(plan.filmBytes, 16ull * 8192 * 8193);
    EXPECT_TRUE(plan.outlines);
    EXPECT_EQ(plan.jobId, c.job["jobId"]);
}

}  // namespace
}  // namespace vr

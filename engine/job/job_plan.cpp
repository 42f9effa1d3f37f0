/*
 * Compiles the scene and job documents into one typed plan, so that the frame loop need not look
 * up job settings in JSON. Lookups use at(), which throws on a missing member, so the job has to
 * be validated first.
 */
#include "engine/job/job_plan.h"

#include "core/error.h"
#include "engine/job/render_threads.h"

namespace vr {

using Json = nlohmann::json;

namespace {

FrameShape frameShape(const Json& job) {
    // The values are matched to FrameShape by position, so their order must follow its fields.
    return {job.at("width").get<int>(),
            job.at("height").get<int>(),
            job.at("quality").at("spp").get<int>(),
            job.at("quality").at("shutter").at("steps").get<int>(),
            job.at("frameCount").get<int>(),
            job.at("startFrame").get<std::int64_t>()};
}

// The job's camera: the last camera of the base scene with the job's id.
const Json& jobCamera(const Json& scene, const Json& job) {
    const Json* found = nullptr;
    // The search runs to the end on purpose of the rule above: a later camera with the same id
    // replaces an earlier one.
    for (const Json& camera : scene.at("cameras"))
        if (camera.at("id") == job.at("cameraId")) found = &camera;
    if (!found) throw Error("REFERENCE_MISSING", "Camera missing");
    return *found;
}

}  // namespace

JobPlan compileJob(const Json& scene, const Json& job, bool toon, unsigned hardwareThreads) {
    JobPlan plan;
    plan.shape = frameShape(job);
    // The cast makes the product 64-bit: 3840 x 2160 pixels give 132710400 bytes.
    plan.filmBytes = 16 * static_cast<std::uint64_t>(plan.shape.width) * static_cast<std::uint64_t>(plan.shape.height);
    plan.threads = resolveThreads(job.at("threads").get<int>(), hardwareThreads);
    plan.clock = shutterClock(scene, job);
    plan.display = displaySettings(job);
    plan.quality = qualitySettings(job);
    const Json& camera = jobCamera(scene, job);
    plan.camera = cameraProjection(camera);
    plan.cameraNodeId = camera.at("nodeId").get<std::string>();
    plan.jobId = job.at("jobId").get<std::string>();
    plan.outlines = toon;
    return plan;
}

}  // namespace vr

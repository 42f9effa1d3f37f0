#pragma once

#include "engine/job/shutter_time.h"
#include "engine/render/render.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace vr {

// The job's frame geometry and sampling counts.
struct FrameShape {
    int width = 0;
    int height = 0;
    int spp = 0;
    int steps = 0;
    int frameCount = 0;
    std::int64_t startFrame = 0;
};

// A render job as the frame loop and the passes read it, compiled once from
// the job document (checked by the job rules against `scene`) at the frame
// driver's edge.
struct JobPlan {
    FrameShape shape;
    std::uint64_t filmBytes = 0;  // of one frame's float film
    int threads = 1;              // the job's, resolved
    ShutterClock clock;
    DisplaySettings display;
    QualitySettings quality;      // the integrator and its sampling
    CameraProjection camera;      // of the job's camera record
    std::string cameraNodeId;     // the node that places it
    std::string jobId;
    bool outlines = false;        // the toon backend: outlines possible
};

// `hardwareThreads` resolves a `threads` of 0; `toon` is the backend's switch.
JobPlan compileJob(const nlohmann::json& scene, const nlohmann::json& job, bool toon, unsigned hardwareThreads);

}  // namespace vr

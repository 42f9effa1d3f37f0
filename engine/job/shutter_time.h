#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>

namespace vr {

// The job's shutter rule on the scene's timeline, read once per render.
struct ShutterClock {
    double origin = 0.0;         // scene time of source frame 0
    double start = 0.0;          // timeline clamp
    double end = 0.0;
    double fps = 0.0;            // numerator / denominator
    float angle = 0.0f;          // degrees of one frame interval the shutter is open
    double offset = 0.0;         // 0 leading, -0.5 centered, -1 trailing
    int steps = 1;
    std::int64_t startFrame = 0;
};

ShutterClock shutterClock(const nlohmann::json& scene, const nlohmann::json& job);

// The time of shutter step `step` of output frame `outputIndex` by the rule,
// clamped to the timeline.
double ruleSampleTime(const ShutterClock& clock, int outputIndex, int step);

// What one shutter sample evaluates: a time and the scene to evaluate there
// (null for the base scene).
struct SampleInstant {
    double time = 0.0;
    const nlohmann::json* state = nullptr;
};

// The instant of one shutter sample. Without a request (null) it is the
// rule's time; a layer-sample request fixes its own time and state; a
// layer-frame request takes the planned time, unclamped, and the matching
// evaluated state when a state set was loaded.
SampleInstant sampleInstant(const ShutterClock& clock, const nlohmann::json& request, const nlohmann::json& plan,
                            const nlohmann::json& stateSet, int outputIndex, int step);

}  // namespace vr

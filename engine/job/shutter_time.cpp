/*
 * Decides at what time, and with which scene state, a shutter sample is evaluated. The clock is
 * read from JSON once, and sampleInstant then chooses per sample between the clock's rule, a
 * request's own time and a planned time. A returned state is a pointer, not a copy, so the JSON
 * behind it must outlive its use.
 */
#include "engine/job/shutter_time.h"

#include "core/layer_request.h"

#include <algorithm>

namespace vr {

using Json = nlohmann::json;

ShutterClock shutterClock(const Json& scene, const Json& job) {
    const Json& shutter = job.at("quality").at("shutter");
    const Json& alignment = shutter.at("alignment");
    ShutterClock clock;
    clock.origin = scene.at("timelineOriginSeconds").get<double>();
    clock.start = scene.at("timelineStartSeconds").get<double>();
    clock.end = scene.at("timelineEndSeconds").get<double>();
    clock.fps = job.at("fps").at("numerator").get<double>() / job.at("fps").at("denominator").get<double>();
    clock.angle = shutter.at("angle").get<float>();
    // Any alignment other than leading or centered counts as trailing.
    clock.offset = alignment == "leading" ? 0.0 : alignment == "centered" ? -0.5 : -1.0;
    clock.steps = shutter.at("steps").get<int>();
    clock.startFrame = job.at("startFrame").get<std::int64_t>();
    return clock;
}

double ruleSampleTime(const ShutterClock& c, int outputIndex, int step) {
    const std::int64_t sourceFrame = c.startFrame + outputIndex;
    const double open = (static_cast<double>(c.angle) / 360.0) / c.fps;
    // Each step samples the middle of its slice: at 24 fps, 180 degrees, centered, step 0 of 4,
    // the shift is (1/48) * (-0.5 + 0.125), about -0.0078 s.
    const double t = c.origin + static_cast<double>(sourceFrame) / c.fps +
                     open * (c.offset + (step + 0.5) / c.steps);
    // Samples past either end of the timeline collapse onto that end.
    return std::clamp(t, c.start, c.end);
}

SampleInstant sampleInstant(const ShutterClock& clock, const Json& request, const Json& plan, const Json& stateSet,
                            int outputIndex, int step) {
    if (request.is_null()) return {ruleSampleTime(clock, outputIndex, step), nullptr};
    // The request passed its schema check with the first checkpoint.
    if (isLayerSample(request.at("integration"))) {
        const Json& state = request.at("evaluatedState");
        return {request.at("sampleTimeSeconds").get<double>(), state.is_null() ? nullptr : &state.at("scene")};
    }
    const auto output = static_cast<std::uint64_t>(outputIndex);
    const auto shutter = static_cast<std::uint64_t>(step);
    const double time = plannedSampleTime(plan, output, shutter);
    if (stateSet.is_null()) return {time, nullptr};
    return {time, &evaluatedSceneAt(stateSet, output, shutter, time)};
}

}  // namespace vr

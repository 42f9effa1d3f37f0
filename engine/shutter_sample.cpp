/*
 * Renders one shutter step of an output frame by joining the job's frame size, the camera placed
 * by the evaluated scene's node matrix, and a new pass state, then handing them to renderPasses.
 * The film outlives the call and gathers the steps, while the preview and tile counters in the
 * pass state start again here.
 */
#include "engine/shutter_sample.h"

#include "core/error.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/passes.h"
#include "engine/render_settings.h"

namespace vr {

using Json = nlohmann::json;

namespace {

// The camera node's world matrix at this evaluation; an evaluated scene
// without that node has no camera.
const glm::mat4& cameraWorld(const Engine& engine, const Json& camera) {
    auto found = engine.worldMatrices.find(camera.at("nodeId").get<std::string>());
    if (found == engine.worldMatrices.end()) throw Error("REFERENCE_MISSING", "Camera node missing");
    return found->second;
}

}  // namespace

void renderShutterSample(const ShutterSample& sample) {
    const Json& job = sample.job;
    const int width = job.at("width").get<int>();
    const int height = job.at("height").get<int>();
    // The step count goes along with the step index because renderTile divides its pixels by it:
    // with 4 steps, this one adds a quarter of the frame.
    const TilePassInputs inputs{sample.engine,
                                job,
                                qualitySettings(job),
                                makeCamera(sample.camera, cameraWorld(sample.engine, sample.camera), width, height),
                                sample.step,
                                job.at("quality").at("shutter").at("steps").get<int>(),
                                sample.outputIndex,
                                sample.output,
                                sample.control,
                                sample.emit};
    PassState state(sample.film, width, height);
    renderPasses(inputs, state, sample.arena, outlineSwitch(sample.engine, sample.toon));
}

}  // namespace vr

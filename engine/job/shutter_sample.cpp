/*
 * Renders one shutter sample by gathering the job plan, the engine's view and the caller's outputs
 * into pass inputs, then running the passes. The engine must already be built for the sample's
 * time, since the view and the camera matrix both come from its latest evaluation. The film and
 * live preview travel in a pass state that lasts for this one call.
 */
#include "engine/job/shutter_sample.h"

#include "core/error.h"

namespace vr {

namespace {

// The camera node's world matrix at this evaluation; an evaluated scene
// without that node has no camera.
const glm::mat4& cameraWorld(const EvaluatedScene& scene, const std::string& nodeId) {
    auto found = scene.worldMatrices.find(nodeId);
    if (found == scene.worldMatrices.end()) throw Error("REFERENCE_MISSING", "Camera node missing");
    // A reference into the evaluation's map; makeCamera copies the matrix.
    return found->second;
}

}  // namespace

void renderShutterSample(const ShutterSample& sample) {
    const JobPlan& plan = sample.plan;
    const ShadingView& view = sample.engine.view();
    const int width = plan.shape.width, height = plan.shape.height;
    const TilePassInputs inputs{
        .view = view,
        .quality = plan.quality,
        .camera = makeCamera(plan.camera, cameraWorld(sample.engine.evaluated(), plan.cameraNodeId), width, height),
        .shutterStep = sample.step,
        .shutterSteps = plan.shape.steps,
        .output = sample.output,
        .jobId = plan.jobId,
        .outputIndex = sample.outputIndex,
        .display = plan.display,
        .control = sample.control,
        .emit = sample.emit};
    PassState state(sample.film, width, height, &sample.live);
    renderPasses(inputs, state, sample.arena, outlineSwitch(view, plan.outlines));
}

}  // namespace vr

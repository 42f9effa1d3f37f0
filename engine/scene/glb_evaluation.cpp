/*
 * Fills the id lookups in one pass over each scene array; keys and values point into the JSON, so
 * changing its strings or arrays afterwards could leave them dangling.
 */
#include "engine/scene/glb_evaluation.h"

namespace vr {

using Json = nlohmann::json;

GlbEvaluation::GlbEvaluation(const Json& scene) {
    // Views into the scene, which outlives the evaluation.
    for (const Json& state : scene.at("importedNodeStates"))
        nodeStates[state.at("nodeOccurrenceId").get_ref<const std::string&>()] = &state;
    for (const Json& material : scene.at("materials")) materials[material.at("id").get_ref<const std::string&>()] = &material;
    for (const Json& clip : scene.at("clips")) clips[clip.at("instanceRootId").get_ref<const std::string&>()].push_back(&clip);
}

}  // namespace vr

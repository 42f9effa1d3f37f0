#include "engine/render/engine.h"

namespace vr {

Engine::Engine(std::filesystem::path root, nlohmann::json scene, MeshUse use)
    : assets_(std::move(root), std::move(scene), use), evaluator_(assets_) {}

void Engine::build(double time, const nlohmann::json* state) {
    // The old view reads the evaluation about to be replaced.
    view_ = ShadingView();
    const EvaluatedScene& evaluated = evaluator_.evaluate(time, state);
    view_ = ShadingView(evaluated, assets_.images(), assets_.scene());
}

}  // namespace vr

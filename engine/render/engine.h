#pragma once

#include "engine/assets/assets.h"
#include "engine/render/shading_view.h"
#include "engine/scene/scene.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace vr {

// The render engine of one package and one scene, by lifetime: the assets
// loaded once, the scene evaluated at one time after another, and the
// shading view compiled from each evaluation. Used by one thread at a time
// for construction, builds and destruction; while no build runs, any number
// of threads may read it.
class Engine {
public:
    // Checks the scene, verifies every asset and loads GLB files and native
    // meshes, failing as doing so in catalogue order would. An engine for
    // MeshUse::checksOnly fails as any other would, but its evaluations
    // place no instance, so it traces no ray.
    Engine(std::filesystem::path root, nlohmann::json scene, MeshUse use = MeshUse::rayTracing);

    // Evaluates the scene at `time`, or the evaluated scene `state` when
    // given, and compiles its shading view.
    void build(double time, const nlohmann::json* state = nullptr);

    const Assets& assets() const { return assets_; }
    const SceneEvaluator& evaluator() const { return evaluator_; }
    // The latest evaluation.
    const EvaluatedScene& evaluated() const { return evaluator_.current(); }
    const ShadingView& view() const { return view_; }
    // The import report, moved out of an engine that is done with it.
    nlohmann::json takeImportReport() { return assets_.takeImportReport(); }

private:
    // Destroyed in reverse: the view, then every Embree scene of the
    // evaluations, then the assets with the device.
    Assets assets_;
    SceneEvaluator evaluator_;
    ShadingView view_;
};

}  // namespace vr

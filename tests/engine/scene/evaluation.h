#pragma once

#include "engine/scene/scene.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace vr::test {

// A package's assets and an evaluator of its scene, held as the engine holds
// them: the evaluator first destroyed.
struct Evaluation {
    Evaluation(const std::filesystem::path& root, const nlohmann::json& scene) : assets(root, scene), evaluator(assets) {}

    const EvaluatedScene& evaluate(double time, const nlohmann::json* state = nullptr) {
        return evaluator.evaluate(time, state);
    }
    const EvaluatedScene& scene() const { return evaluator.current(); }

    Assets assets;
    SceneEvaluator evaluator;
};

}  // namespace vr::test

#pragma once

#include "engine/engine_records.h"
#include "engine/material_data.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace vr {

// What ray queries and shading read of one build, compiled once after it:
// every distinct material model of the instances, and the scene's ambient light.
struct SceneShading {
    std::vector<MaterialData> materials;
    std::vector<std::uint32_t> instanceMaterial;  // index into `materials`, per instance
    glm::vec3 ambient{0.0f};                      // linear
};

// `ambientColor` comes from the scene the Engine was constructed with.
SceneShading compileShading(const std::vector<Instance>& instances, const ImageTable& images,
                            const nlohmann::json& baseScene);

}  // namespace vr

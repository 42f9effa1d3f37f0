#pragma once

#include "engine/render/material_data.h"
#include "engine/scene/scene.h"

#include <nlohmann/json.hpp>

#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

namespace vr {

// What ray queries and shading read of one evaluated scene, compiled once
// after it: its top-level scene, instances and lights, every distinct
// material model of the instances, and the scene's ambient light. Valid
// while the evaluation it was compiled from stands.
class ShadingView {
public:
    // A view of an empty scene, until the first evaluation.
    ShadingView();
    // `ambientColor` comes from the base scene.
    ShadingView(const EvaluatedScene& scene, const ImageTable& images, const nlohmann::json& baseScene);

    RTCScene topScene() const { return scene_->topScene.get(); }
    const std::vector<Instance>& instances() const { return scene_->instances; }
    const std::vector<LightData>& lights() const { return scene_->lights; }
    const glm::vec3& ambient() const { return ambient_; }  // linear

    // Whether every instance casts shadows, is always opaque and has no
    // normal map (whose lookup could fail). Then the shadow loop ends at the
    // first face that is not a single-sided back face, and an occlusion query
    // answers it. (With a face casting no shadow, one lying exactly where a
    // casting face lies would leave the loop's answer to the order in which
    // the nearest-hit query reports the two.)
    bool opaqueCasters() const { return opaqueCasters_; }
    // Whether the faces shadow rays meet read textures, with footprints made
    // from the shaded surface's.
    bool shadowsReadTextures() const { return shadowsReadTextures_; }

    // The compiled material of one of the instances.
    const MaterialData& materialOf(const Instance& instance) const {
        const auto index = static_cast<std::size_t>(&instance - scene_->instances.data());
        return materials_[instanceMaterial_.at(index)];
    }

private:
    const EvaluatedScene* scene_;
    std::vector<MaterialData> materials_;
    std::vector<std::uint32_t> instanceMaterial_;  // index into `materials_`, per instance
    glm::vec3 ambient_{0.0f};
    bool opaqueCasters_ = true;
    bool shadowsReadTextures_ = false;
};

}  // namespace vr

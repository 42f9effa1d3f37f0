/*
 * Compiles an evaluated scene's materials once and derives the flags that let shadow rays take
 * shortcuts. The view keeps a pointer to the scene, not a copy.
 */
#include "engine/render/shading_view.h"

#include "core/color.h"

#include <unordered_map>

namespace vr {

namespace {

const EvaluatedScene& emptyScene() {
    static const EvaluatedScene none;
    return none;
}

}  // namespace

// Pointing at a shared static scene keeps `scene_` non-null, so the accessors work before any
// evaluation.
ShadingView::ShadingView() : scene_(&emptyScene()) {}

ShadingView::ShadingView(const EvaluatedScene& scene, const ImageTable& images, const nlohmann::json& baseScene)
    : scene_(&scene) {
    std::unordered_map<const MaterialModel*, std::uint32_t> compiled;
    instanceMaterial_.reserve(scene.instances.size());
    for (const Instance& instance : scene.instances) {
        const MaterialModel* model = instance.material.get();
        // Instances sharing a model share one entry: models A, B, A give two materials and the
        // indices 0, 1, 0.
        auto [entry, added] = compiled.try_emplace(model, static_cast<std::uint32_t>(materials_.size()));
        if (added) materials_.push_back(compileMaterial(*model, images));
        instanceMaterial_.push_back(entry->second);
        // Shadow rays build every face they meet (the normal map runs); they
        // take the coverage only of shadow casters.
        const MaterialData& material = materials_[entry->second];
        const bool caster = instance.castShadow;
        // A single instance that does not qualify clears the flag for the whole view.
        opaqueCasters_ = opaqueCasters_ && caster && !material.normalMap && alwaysOpaque(material);
        shadowsReadTextures_ = shadowsReadTextures_ || material.normalMap || (caster && coverageReadsTextures(material));
    }
    ambient_ = color(baseScene.at("ambientColor"));
}

}  // namespace vr

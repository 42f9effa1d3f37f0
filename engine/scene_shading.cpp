/*
 * Compiles each distinct material model once and gives every instance the index of its compiled
 * form.
 */
#include "engine/scene_shading.h"

#include "core/color.h"

#include <unordered_map>

namespace vr {

SceneShading compileShading(const std::vector<Instance>& instances, const ImageTable& images,
                            const nlohmann::json& baseScene) {
    SceneShading shading;
    std::unordered_map<const MaterialModel*, std::uint32_t> compiled;
    shading.instanceMaterial.reserve(instances.size());
    for (const Instance& instance : instances) {
        const MaterialModel* model = instance.material.get();
        // The proposed index is where push_back will place a new entry; for a known model
        // try_emplace ignores it. Models are told apart by address, so instances using first,
        // second, first get 0, 1, 0.
        auto [entry, added] = compiled.try_emplace(model, static_cast<std::uint32_t>(shading.materials.size()));
        if (added) shading.materials.push_back(compileMaterial(*model, images));
        shading.instanceMaterial.push_back(entry->second);
    }
    shading.ambient = color(baseScene.at("ambientColor"));
    return shading;
}

}  // namespace vr

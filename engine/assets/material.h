#pragma once

#include <nlohmann/json.hpp>

namespace vr {

// The physically based parameters of a material, with the defaults of a
// material that has none.
struct PBRParameters {
    float metalness = 0;
    float roughness = 0.6f;
    nlohmann::json metalnessMap;  // "TextureRef" or null
    nlohmann::json roughnessMap;  // "TextureRef" or null
};

// A "Material" record with its parameters read once. Never changed after
// construction, so instances share one model per distinct material.
class MaterialModel {
public:
    explicit MaterialModel(nlohmann::json material);

    nlohmann::json material;
    PBRParameters pbr;
};

// The material every imported primitive and native mesh group starts from;
// a new value on each call.
nlohmann::json defaultMaterial();

}  // namespace vr

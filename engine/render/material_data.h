#pragma once

#include "engine/assets/assets.h"
#include "engine/render/texture.h"

#include <nlohmann/json.hpp>

#include <glm/vec3.hpp>

#include <optional>
#include <vector>

namespace vr {

enum class Family { softToon, celToon, unlit };
enum class OpacityMode { opaque, mask, blend };

struct RampStop {
    float position = 0.0f;
    glm::vec3 value{0.0f};
};

struct GradientStop {
    float position = 0.0f;
    glm::vec3 color{0.0f};  // linear
    float spanToNext = 0.0f;  // next position minus this one, taken in double
};

struct Gradient {
    bool uvSpace = false;
    glm::vec3 axis{0.0f, 0.0f, 1.0f};  // unit
    float start = 0.0f;
    float span = 0.0f;  // end - start, taken in double
    std::vector<GradientStop> stops;
};

// A "Material" record and its physically based parameters, compiled once per
// evaluated scene: colours linear, modes as enums, texture bindings resolved
// against the decoded images.
struct MaterialData {
    Family family = Family::softToon;
    glm::vec3 baseColor{1.0f};
    glm::vec3 shadeColor{1.0f};
    std::optional<TextureBinding> baseMap, normalMap, alphaMap, emissiveMap, metalnessMap, roughnessMap;
    std::optional<Gradient> gradient;
    std::vector<RampStop> ramp;
    float rampSoftness = 0.0f;
    float normalScale = 1.0f;
    OpacityMode opacityMode = OpacityMode::opaque;
    float opacity = 1.0f;
    float alphaCutoff = 0.5f;
    float specularStrength = 0.0f;
    float specularExponent = 32.0f;
    float rimStrength = 0.0f;
    float rimExponent = 2.0f;
    glm::vec3 emissive{0.0f};  // linear
    bool outlineEnabled = false;
    glm::vec3 outlineColor{0.0f};  // linear
    float outlineWidthPx = 1.0f;
    bool doubleSided = false;
    float metalness = 0.0f;
    float roughness = 0.6f;
};

MaterialData compileMaterial(const MaterialModel& model, const ImageTable& images);

inline const TextureBinding* binding(const std::optional<TextureBinding>& map) {
    return map ? &*map : nullptr;
}

// How much of a surface of the material is opaque, in [0, 1].
float coverage(const MaterialData& material, const Surface& surface);

// Whether the material's coverage reads a texture.
inline bool coverageReadsTextures(const MaterialData& material) {
    return material.opacityMode != OpacityMode::opaque && (material.baseMap || material.alphaMap);
}

// Whether shading the material reads a texture.
inline bool shadingReadsTextures(const MaterialData& material) {
    return material.baseMap || material.emissiveMap || material.normalMap || material.metalnessMap ||
           material.roughnessMap;
}

// Whether every surface of the material covers fully.
bool alwaysOpaque(const MaterialData& material);

// The toon ramp's value at x = N.L.
glm::vec3 rampValue(const MaterialData& material, float x);

// The gradient colour at a surface coordinate q.
glm::vec3 gradientColor(const Gradient& gradient, const glm::vec3& q);

// The spot cone's smooth falloff for the cosine to the light's axis.
float spotFactor(float cosA, float cosInner, float cosOuter);

}  // namespace vr

#pragma once

#include <nlohmann/json.hpp>

#include <glm/vec2.hpp>

#include <array>
#include <cmath>

namespace vr {

enum class Wrap { repeat, mirror, clamp };

// The coordinate members of a "TextureRef", compiled once per binding so a
// texture lookup reads no JSON.
struct TextureMapping {
    bool matrixAuthority = false;
    std::array<float, 9> uvMatrix{};  // column-major 3x3, "matrix" authority
    glm::vec2 pivot{0.0f}, scale{1.0f}, offset{0.0f};
    float cosRotation = 1.0f, sinRotation = 0.0f;
    Wrap wrapU = Wrap::repeat, wrapV = Wrap::repeat;
    bool flipY = false;
};

TextureMapping textureMapping(const nlohmann::json& textureRef);

inline float wrap(float t, Wrap mode) {
    switch (mode) {
        case Wrap::repeat: return t - std::floor(t);
        case Wrap::mirror: return 1.0f - std::fabs(t - 2.0f * std::floor(t / 2.0f) - 1.0f);
        case Wrap::clamp: break;
    }
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// Transforms a texture coordinate by its binding, then wraps and flips it.
inline glm::vec2 textureUV(glm::vec2 uv, const TextureMapping& map) {
    float u, v;
    if (map.matrixAuthority) {
        const auto& m = map.uvMatrix;
        u = uv.x * m[0] + uv.y * m[3] + m[6];
        v = uv.x * m[1] + uv.y * m[4] + m[7];
    } else {
        const float dx = (uv.x - map.pivot.x) * map.scale.x;
        const float dy = (uv.y - map.pivot.y) * map.scale.y;
        u = dx * map.cosRotation - dy * map.sinRotation + (map.pivot.x + map.offset.x);
        v = dy * map.cosRotation + dx * map.sinRotation + (map.pivot.y + map.offset.y);
    }
    u = wrap(u, map.wrapU);
    v = wrap(v, map.wrapV);
    if (map.flipY) v = 1.0f - v;
    return {u, v};
}

}  // namespace vr

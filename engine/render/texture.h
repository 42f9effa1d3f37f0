#pragma once

#include "core/texture_uv.h"
#include "engine/assets/assets.h"
#include "engine/render/ray.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vr {

// A "TextureRef" compiled once per evaluated scene: its coordinate mapping,
// the linear part of its transform and the two decoded variants it reads.
struct TextureBinding {
    TextureMapping mapping;
    int texCoord = 0;
    glm::vec2 jacobianColumn0{1.0f, 0.0f};  // linear part of the transform, columns
    glm::vec2 jacobianColumn1{0.0f, 1.0f};
    const Image* data = nullptr;  // null when the asset is not a decoded image
    const Image* color = nullptr;
    int channel = -1;  // 0 to 3 for "r", "g", "b", "a"; -1 for "rgb" and "rgba"
    float normalYSign = 1.0f;
};

// The binding of one texture reference against the images decoded so far.
TextureBinding textureBinding(const nlohmann::json& textureRef, const ImageTable& images);

// One texel of a level, its coordinates wrapped by the binding's modes.
glm::vec4 fetchTexel(const Level& level, int x, int y, Wrap wrapU, Wrap wrapV);

// Bilinear sample of a level at a wrapped texture coordinate.
glm::vec4 bilinearTap(const Level& level, glm::vec2 uv, Wrap wrapU, Wrap wrapV);

// The mip level a lookup reads, from the largest singular value of the
// screen-to-texel Jacobian.
float textureLod(const TextureBinding& binding, const Image& image, glm::vec2 dUvDx, glm::vec2 dUvDy);

// One filtered lookup for a hit; a null binding reads (1, 1, 1, 1). `color`
// selects the sRGB-decoded variant.
glm::vec4 sampleTexture(const TextureBinding* binding, const Surface& surface, bool color);

}  // namespace vr

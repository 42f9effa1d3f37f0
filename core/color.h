#pragma once

#include <nlohmann/json.hpp>

#include <glm/vec3.hpp>

#include <cmath>

namespace vr {

// sRGB to linear, one channel.
inline float decode(float x) {
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

// Linear to sRGB, one channel; negatives become 0, values above 1 stay.
inline float encode(float x) {
    if (x < 0.0f) x = 0.0f;
    return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
}

// A contract "ColorSRGB" as a linear colour.
glm::vec3 color(const nlohmann::json& srgb);

}  // namespace vr

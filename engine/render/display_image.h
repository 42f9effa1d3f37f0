#pragma once

#include "engine/render/film.h"

#include <glm/vec3.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <string>

namespace vr {

// The job's output background and display transform, read once per image.
struct DisplaySettings {
    bool solidBackground = false;
    glm::vec3 background{0.0f};  // linear; used only with a solid background
    float exposureScale = 1.0f;  // 2^exposureEV
    bool reinhard = false;
};

DisplaySettings displaySettings(const nlohmann::json& job);

// The 8-bit sRGB bytes of one film pixel: straight alpha, or opaque over a
// solid background.
std::array<unsigned char, 4> displayPixel(const Rgba& pixel, const DisplaySettings& settings);

// The film as the PNG bytes a person looks at.
std::string encodeDisplayImage(const Film& film, int width, int height, const DisplaySettings& settings);

}  // namespace vr

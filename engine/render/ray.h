#pragma once

#include "engine/scene/scene.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <array>

namespace vr {

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f};  // unit length
};

// How wide a ray's footprint is: the rays one pixel to the right and one
// down, or the spread to use when those cannot be intersected.
struct RayFootprint {
    Ray offsetX;
    Ray offsetY;
    bool differentials = false;
    float orthoSpread = 0.0f;    // width independent of distance
    float angularSpread = 0.0f;  // growth per unit of distance
};

// Everything shading, texture lookups and the passes know about one hit.
// All fields start at zero; a query leaves what it does not compute at zero.
struct Surface {
    const Instance* instance = nullptr;
    glm::vec3 position{0.0f};
    glm::vec3 objectPosition{0.0f};
    glm::vec3 normal{0.0f};
    glm::vec3 geometricNormal{0.0f};
    std::array<glm::vec2, 2> uv{};
    glm::vec3 tangent{0.0f};
    glm::vec3 bitangent{0.0f};
    std::array<glm::vec2, 2> dUvDx{};
    std::array<glm::vec2, 2> dUvDy{};
    glm::vec3 dPdx{0.0f};
    glm::vec3 dPdy{0.0f};
    float distance = 0.0f;
    float footprintWidth = 0.0f;
    bool footprintValid = false;
    std::array<bool, 2> hasUv{};
};

}  // namespace vr

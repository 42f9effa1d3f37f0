#pragma once

#include <glm/vec3.hpp>

#include <array>
#include <utility>

namespace vr {

// Metal/roughness GGX reflection at one shading point.
class PbrBrdf {
public:
    glm::vec3 baseColor{0.0f};  // linear
    glm::vec3 f0{0.04f};
    float metalness = 0.0f;
    float roughness = 0.6f;

    // Reflected radiance factor times N.L for unit vectors N, V, L.
    glm::vec3 direct(const glm::vec3& N, const glm::vec3& V, const glm::vec3& L) const;

    // Split-sum scale and bias (A, B) of the environment term; roughness in
    // [0, 1], NdotV clamped by the lookup.
    static std::pair<float, float> environmentDFG(float NdotV, float roughness);
};

// 64 x 64 (A, B) pairs, columns over NdotV and rows over roughness: entry
// (i, j) is element j x 64 + i.
using DfgTable = std::array<std::array<float, 2>, 64 * 64>;

// The split-sum table integrated by GGX importance sampling.
DfgTable dfgTable();

}  // namespace vr

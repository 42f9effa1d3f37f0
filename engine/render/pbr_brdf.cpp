/*
 * Evaluates GGX reflection in two ways: in closed form for one light direction, and through a
 * precomputed table for the environment. Both use smithLambda with alpha2, the fourth power of
 * roughness, so masking agrees between them. The table depends only on N.V and roughness, so one
 * table serves every material; f0 and the base colour stay out of it.
 */
#include "engine/render/pbr_brdf.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vr {
namespace {

constexpr float pi = 3.1415927f;

// The height-correlated Smith term's denominator.
float smithLambda(float NL, float NV, float alpha2) {
    return NL * std::sqrt(alpha2 + NV * NV * (1.0f - alpha2)) + NV * std::sqrt(alpha2 + NL * NL * (1.0f - alpha2));
}

// Mirrors the 32 bits by swapping ever larger groups. Scaled by 2^-32, the indices 1, 2 and 3
// become 0.5, 0.25 and 0.75, which spreads the samples evenly over [0, 1).
std::uint32_t reverseBits(std::uint32_t v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0f0f0f0fu) | ((v & 0x0f0f0f0fu) << 4);
    v = ((v >> 8) & 0x00ff00ffu) | ((v & 0x00ff00ffu) << 8);
    return (v >> 16) | (v << 16);
}

}  // namespace

glm::vec3 PbrBrdf::direct(const glm::vec3& N, const glm::vec3& V, const glm::vec3& L) const {
    const float NL = std::max(glm::dot(N, L), 0.0f);
    const float NV = std::max(glm::dot(N, V), 0.0f);
    // Written as a negation so that a NaN dot product also ends here and gives black.
    if (!(NL > 0.0f && NV > 0.0f)) return glm::vec3(0.0f);
    glm::vec3 H = V + L;
    const float h2 = glm::dot(H, H);
    if (h2 <= 1e-12f) return glm::vec3(0.0f);
    H /= std::sqrt(h2);
    const float NH = std::clamp(glm::dot(N, H), 0.0f, 1.0f);
    const float VH = glm::dot(V, H);
    // Schlick's Fresnel weight: V.H = 0.5 gives 0.03125, which lifts an f0 of 0.04 to 0.07.
    const float w = std::pow(1.0f - std::clamp(VH, 0.0f, 1.0f), 5.0f);
    const float r2 = roughness * roughness;
    const float alpha2 = r2 * r2;
    const float q = 1.0f - NH * NH + NH * NH * alpha2;
    const float D = alpha2 / (pi * q * q);
    const float lambda = smithLambda(NL, NV, alpha2);
    // This already contains the division by 4 x N.L x N.V, so the specular term below must not
    // divide again. With alpha2, N.L and N.V all 1, lambda is 2 and the result 0.25.
    const float vis = lambda > 0.0f ? 0.5f / lambda : 0.0f;
    const glm::vec3 F = f0 + (glm::vec3(1.0f) - f0) * w;
    return ((glm::vec3(1.0f) - F) * baseColor * (1.0f - metalness) / pi + F * D * vis) * NL;
}

std::pair<float, float> PbrBrdf::environmentDFG(float NdotV, float roughness) {
    // Built by the first call, which pays for 64 x 64 x 128 samples; the language makes concurrent
    // first calls wait for it.
    static const DfgTable table = dfgTable();
    const float cx = NdotV < 0.0f ? 0.0f : (NdotV > 1.0f ? 63.0f : 63.0f * NdotV);
    const float cy = 63.0f * roughness;
    // A roughness of 0.5 gives cy = 31.5, an even blend of rows 31 and 32. At the upper end the
    // second index stays at 63, where its weight is 0.
    const int i0 = static_cast<int>(cx), i1 = std::min(i0 + 1, 63);
    const int j0 = static_cast<int>(cy), j1 = std::min(j0 + 1, 63);
    const float fx = cx - i0, fy = cy - j0;
    const auto& e00 = table[j0 * 64 + i0];
    const auto& e10 = table[j0 * 64 + i1];
    const auto& e01 = table[j1 * 64 + i0];
    const auto& e11 = table[j1 * 64 + i1];
    float out[2];
    for (int c = 0; c < 2; ++c)
        out[c] = e00[c] * (1 - fx) * (1 - fy) + e10[c] * fx * (1 - fy) + e01[c] * (1 - fx) * fy + e11[c] * fx * fy;
    return {out[0], out[1]};
}

DfgTable dfgTable() {
    DfgTable table{};
    for (int j = 0; j < 64; ++j) {
        // The floor keeps the lobe from collapsing onto the normal. It applies to rows 0 to 2, as
        // 3 / 63 is already above 0.045.
        const float r = std::max(static_cast<float>(j) / 63.0f, 0.045f);
        const float r2 = r * r;
        const float alpha2 = r2 * r2;
        for (int i = 0; i < 64; ++i) {
            const float NV = std::max(static_cast<float>(i) / 63.0f, 0.001f);
            const glm::vec3 V(std::sqrt(std::max(1.0f - NV * NV, 0.0f)), 0.0f, NV);
            float A = 0.0f, B = 0.0f;
            for (std::uint32_t k = 0; k < 128; ++k) {
                const float phi = 2.0f * pi * (static_cast<float>(k) + 0.5f) / 128.0f;
                const float xi = static_cast<float>(reverseBits(k)) * 0x1p-32f;
                const float cosTheta = std::sqrt((1.0f - xi) / (1.0f + (alpha2 - 1.0f) * xi));
                if (!(cosTheta > 0.0f)) continue;
                const float sinTheta = std::sqrt(std::max(1.0f - cosTheta * cosTheta, 0.0f));
                const glm::vec3 H(sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta);
                const float VH = std::max(glm::dot(V, H), 0.0f);
                // The z component of V mirrored about H. With the normal along z this is N.L, so L
                // itself is not needed.
                const float NL = 2.0f * VH * cosTheta - NV;
                if (NL <= 0.0f) continue;
                const float lambda = smithLambda(NL, NV, alpha2);
                const float g = lambda > 0.0f ? 4.0f * 0.5f / lambda : 0.0f;
                // The sample density is proportional to the GGX distribution, which therefore
                // cancels and leaves only masking and cosines.
                const float weight = VH * NL * g / cosTheta;
                const float Fc = std::pow(1.0f - VH, 5.0f);
                // Splitting Fresnel into f0 x (1 - Fc) + Fc makes A the factor of f0 and B the
                // part added to it.
                A += (1.0f - Fc) * weight;
                B += Fc * weight;
            }
            // Skipped samples contribute zero but still count in the divisor.
            table[j * 64 + i] = {A / 128.0f, B / 128.0f};
        }
    }
    return table;
}

}  // namespace vr

#include "engine/render/ray_query.h"

#include "core/error.h"

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vr {
namespace {

constexpr int maxRejectedBackFaces = 4096;

// The corners of one triangle: their mesh, and their vertex indices in it.
struct Corners {
    const Mesh& mesh;
    const std::array<std::uint32_t, 3>& index;

    glm::vec3 position(int c) const { return mesh.positions.at(index[c]); }
    glm::vec3 normal(int c) const { return mesh.normals.at(index[c]); }
    glm::vec4 tangent(int c) const { return mesh.tangents.at(index[c]); }
    // Texture coordinates of set `set`, zero when the mesh has none.
    glm::vec2 uv(int c, int set) const {
        const std::vector<glm::vec2>& uv = set == 0 ? mesh.uv0 : mesh.uv1;
        return uv.empty() ? glm::vec2(0) : uv[index[c]];
    }
};

// dPdx and dPdy: where the neighbouring pixels' rays meet the hit's plane,
// or a disc of the spread's width when they cannot.
void footprintOffsets(const RayFootprint& footprint, const glm::vec3& direction, Surface& s) {
    const glm::vec3& ng = s.geometricNormal;
    if (footprint.differentials) {
        const float dx = glm::dot(ng, footprint.offsetX.direction);
        const float dy = glm::dot(ng, footprint.offsetY.direction);
        if (!(std::fabs(dx) <= 1e-8f || std::fabs(dy) <= 1e-8f)) {
            const float tx = glm::dot(ng, s.position - footprint.offsetX.origin) / dx;
            const float ty = glm::dot(ng, s.position - footprint.offsetY.origin) / dy;
            if (std::isfinite(tx) && std::isfinite(ty) && tx >= 0.0f && ty >= 0.0f) {
                s.dPdx = footprint.offsetX.origin + footprint.offsetX.direction * tx - s.position;
                s.dPdy = footprint.offsetY.origin + footprint.offsetY.direction * ty - s.position;
                return;
            }
        }
    }
    const float width = std::max(footprint.orthoSpread + footprint.angularSpread * s.distance, 0.0f) /
                        std::max(std::fabs(glm::dot(direction, ng)), 1e-6f);
    const glm::vec3 a = std::fabs(ng.z) > 0.8f ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1);
    const glm::vec3 e1 = safeNormalize(glm::cross(ng, a));
    const glm::vec3 e2 = glm::cross(ng, e1);
    s.dPdx = e1 * width;
    s.dPdy = e2 * width;
}

// Texture coordinate change per pixel step, from the world edges of the
// triangle and the footprint offsets, in double precision.
void textureDerivatives(const Corners& c, const glm::mat3& w, Surface& s) {
    const glm::dvec3 e1 = glm::dmat3(w) * (glm::dvec3(c.position(1)) - glm::dvec3(c.position(0)));
    const glm::dvec3 e2 = glm::dmat3(w) * (glm::dvec3(c.position(2)) - glm::dvec3(c.position(0)));
    const double g11 = glm::dot(e1, e1), g12 = glm::dot(e1, e2), g22 = glm::dot(e2, e2);
    const double G = g11 * g22 - g12 * g12;
    s.footprintValid = G > 0.0 && std::isfinite(s.footprintWidth) && s.footprintWidth > 0.0f;
    if (!s.footprintValid) return;
    for (int k = 0; k < 2; ++k) {
        if (!c.mesh.hasUvSet(k)) continue;
        for (int axis = 0; axis < 2; ++axis) {
            const double d1 = static_cast<double>(c.uv(1, k)[axis]) - c.uv(0, k)[axis];
            const double d2 = static_cast<double>(c.uv(2, k)[axis]) - c.uv(0, k)[axis];
            const double alpha = (g22 * d1 - g12 * d2) / G;
            const double beta = (g11 * d2 - g12 * d1) / G;
            const glm::vec3 gradient(alpha * e1 + beta * e2);
            s.dUvDx[k][axis] = glm::dot(gradient, s.dPdx);
            s.dUvDy[k][axis] = glm::dot(gradient, s.dPdy);
        }
    }
}

}  // namespace

bool hit(const ShadingView& view, const glm::vec3& origin, const glm::vec3& direction, float near, float far,
         const RayFootprint& footprint, Surface& surface) {
    for (int attempt = 0; attempt < maxRejectedBackFaces; ++attempt) {
        EmbreeHit found;
        if (!embreeIntersect(view.topScene(), origin, direction, near, far, found)) return false;
        const Instance& instance = view.instances().at(found.instance);
        const Mesh& mesh = *instance.mesh;
        const Corners c{mesh, mesh.triangles.at(found.primitive)};
        const glm::mat3 w(instance.world);
        const glm::vec3 p0 = c.position(0), p1 = c.position(1), p2 = c.position(2);
        const glm::vec3 ng = safeNormalize(instance.handedness * glm::cross(w * (p1 - p0), w * (p2 - p0)));
        const bool front = glm::dot(direction, ng) < 0.0f;
        const MaterialData& material = view.materialOf(instance);
        if (!front && !material.doubleSided) {
            // A single-sided back face: continue just past it.
            near = std::nextafter(std::max(found.distance, near), std::numeric_limits<float>::infinity());
            continue;
        }

        Surface s;
        s.instance = &instance;
        s.distance = found.distance;
        s.position = origin + direction * found.distance;
        const float b0 = 1.0f - found.u - found.v, b1 = found.u, b2 = found.v;
        s.objectPosition = b0 * p0 + b1 * p1 + b2 * p2;
        s.geometricNormal = ng;

        // Every vertex of a mesh has the same attributes.
        const glm::vec3 n = !mesh.normals.empty() ? safeNormalize(b0 * c.normal(0) + b1 * c.normal(1) + b2 * c.normal(2))
                                                  : safeNormalize(glm::cross(p1 - p0, p2 - p0));
        s.normal = safeNormalize(instance.normalMatrix * n);
        for (int k = 0; k < 2; ++k) {
            s.uv[k] = b0 * c.uv(0, k) + b1 * c.uv(1, k) + b2 * c.uv(2, k);
            s.hasUv[k] = mesh.hasUvSet(k);
        }

        glm::vec3 t;
        float sign = 1.0f;
        const TextureBinding* normalMap = binding(material.normalMap);
        if (!mesh.tangents.empty()) {
            t = glm::vec3(b0 * c.tangent(0) + b1 * c.tangent(1) + b2 * c.tangent(2));
            sign = b0 * c.tangent(0).w + b1 * c.tangent(1).w + b2 * c.tangent(2).w >= 0.0f ? 1.0f : -1.0f;
        } else {
            const int k = normalMap ? normalMap->texCoord : 0;
            if (normalMap && !mesh.hasUvSet(k)) throw Error("TEXTURE_UV_SET_MISSING", "Tangent UV set missing");
            glm::vec2 d1(0.0f), d2(0.0f);
            if (mesh.hasUvSet(k)) {
                d1 = c.uv(1, k) - c.uv(0, k);
                d2 = c.uv(2, k) - c.uv(0, k);
            }
            const float det = d1.x * d2.y - d1.y * d2.x;
            if (std::fabs(det) <= 1e-10f) {
                if (normalMap) throw Error("TEXTURE_UV_SET_MISSING", "Degenerate tangent UV");
                t = std::fabs(n.x) >= 0.8f ? glm::cross(n, glm::vec3(0, 1, 0)) : glm::cross(n, glm::vec3(1, 0, 0));
            } else {
                t = ((p1 - p0) * d2.y - (p2 - p0) * d1.y) / det;
                sign = det >= 0.0f ? 1.0f : -1.0f;
            }
        }
        const glm::vec3 tw = w * t;
        s.tangent = safeNormalize(tw - s.normal * glm::dot(s.normal, tw));
        s.bitangent = sign * instance.handedness * glm::cross(s.normal, s.tangent);

        footprintOffsets(footprint, direction, s);
        s.footprintWidth = std::max(glm::length(s.dPdx), glm::length(s.dPdy));
        textureDerivatives(c, w, s);

        if (normalMap) {
            const glm::vec4 m = sampleTexture(normalMap, s, false);
            const glm::vec3 nt = safeNormalize({(2.0f * m.r - 1.0f) * material.normalScale,
                                                (2.0f * m.g - 1.0f) * normalMap->normalYSign * material.normalScale,
                                                2.0f * m.b - 1.0f});
            s.normal = safeNormalize(s.tangent * nt.x + s.bitangent * nt.y + s.normal * nt.z);
        }
        if (!front) {
            s.geometricNormal = -s.geometricNormal;
            s.normal = -s.normal;
        }
        surface = s;
        return true;
    }
    throw Error("TRANSPARENCY_LIMIT", "Too many rejected back faces");
}

float coverage(const ShadingView& view, const Surface& surface) {
    const MaterialData& material = view.materialOf(*surface.instance);
    if (material.opacityMode == OpacityMode::opaque) return 1.0f;
    float a = material.opacity * sampleTexture(binding(material.baseMap), surface, true).a;
    if (material.alphaMap) {
        const glm::vec4 m = sampleTexture(&*material.alphaMap, surface, false);
        const int channel = material.alphaMap->channel;
        a *= channel >= 0 && channel <= 2 ? m[channel] : m.a;
    }
    a = std::clamp(a, 0.0f, 1.0f);
    if (material.opacityMode == OpacityMode::mask) return a >= material.alphaCutoff ? 1.0f : 0.0f;
    return a;
}

}  // namespace vr

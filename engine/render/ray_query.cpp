/*
 * Finds what a ray hits and works out as much of that hit as its use requires. nearestHit yields a
 * bare triangle hit, which surfaceOf or cameraSurface expands into a Surface; readsFootprint tells
 * whether that step needs a ray footprint. Shadow queries apply the same back-face rule as
 * nearestHit inside Embree's traversal, but answer undecided where a loop over the faces might
 * fail.
 */
#include "engine/render/ray_query.h"

#include "core/error.h"

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vr {
namespace {

// Shared by nearestHit and the shadow query, so that the query gives up at the same count of
// passed faces at which nearestHit throws.
constexpr int maxRejectedBackFaces = 4096;

// The corners of one triangle: their mesh, and their vertex indices in it.
// Every vertex of a mesh has the same attributes.
struct Corners {
    // Holds references into the mesh, which must outlive this object. An out-of-range primitive
    // throws here.
    Corners(const Mesh& mesh, std::uint32_t primitive) : mesh(mesh), index(mesh.triangles.at(primitive)) {}

    const Mesh& mesh;
    const std::array<std::uint32_t, 3>& index;

    glm::vec3 position(int c) const { return mesh.positions.at(index[c]); }
    glm::vec3 normal(int c) const { return mesh.normals.at(index[c]); }
    glm::vec4 tangent(int c) const { return mesh.tangents.at(index[c]); }
    // Texture coordinates of set `set`, zero when the mesh has none.
    glm::vec2 uv(int c, int set) const {
        // Any set other than 0 reads uv1.
        const std::vector<glm::vec2>& uv = set == 0 ? mesh.uv0 : mesh.uv1;
        return uv.empty() ? glm::vec2(0) : uv[index[c]];
    }
};

glm::vec3 worldFaceNormal(const Instance& instance, const Corners& c) {
    const glm::mat3 w(instance.world);
    const glm::vec3 p0 = c.position(0), p1 = c.position(1), p2 = c.position(2);
    // A mirroring transform reverses the winding and with it the cross product; the handedness
    // factor turns the normal back, so front faces stay front. Only edges are transformed, so
    // translation plays no part.
    return safeNormalize(instance.handedness * glm::cross(w * (p1 - p0), w * (p2 - p0)));
}

// dPdx and dPdy: where the neighbouring pixels' rays meet the hit's plane,
// or a disc of the spread's width when they cannot.
void footprintOffsets(const RayFootprint& footprint, const glm::vec3& direction, Surface& s) {
    const glm::vec3& ng = s.geometricNormal;
    if (footprint.differentials) {
        const float dx = glm::dot(ng, footprint.offsetX.direction);
        const float dy = glm::dot(ng, footprint.offsetY.direction);
        // A neighbouring ray almost parallel to the plane has no usable meeting point.
        if (!(std::fabs(dx) <= 1e-8f || std::fabs(dy) <= 1e-8f)) {
            const float tx = glm::dot(ng, s.position - footprint.offsetX.origin) / dx;
            const float ty = glm::dot(ng, s.position - footprint.offsetY.origin) / dy;
            // A negative distance means the neighbouring ray meets the plane behind its origin, as
            // can happen at grazing angles. If either ray fails, both offsets come from the disc,
            // so the two are never mixed.
            if (std::isfinite(tx) && std::isfinite(ty) && tx >= 0.0f && ty >= 0.0f) {
                s.dPdx = footprint.offsetX.origin + footprint.offsetX.direction * tx - s.position;
                s.dPdy = footprint.offsetY.origin + footprint.offsetY.direction * ty - s.position;
                return;
            }
        }
    }
    // Dividing by the cosine stretches the footprint on tilted surfaces: spreads of 0.01 and 0.001
    // at distance 10 give 0.02, and a cosine of 0.5 doubles it to 0.04. The lower bound keeps an
    // edge-on hit finite.
    const float width = std::max(footprint.orthoSpread + footprint.angularSpread * s.distance, 0.0f) /
                        std::max(std::fabs(glm::dot(direction, ng)), 1e-6f);
    // The helper axis must not be nearly parallel to the normal, or the cross product would
    // vanish.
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
    // The squared length of the edges' cross product, hence zero for a triangle without area.
    const double G = g11 * g22 - g12 * g12;
    // footprintWidth must be set before this call. When the test fails, the derivatives keep their
    // zeros and footprintValid tells lookups not to rely on them.
    s.footprintValid = G > 0.0 && std::isfinite(s.footprintWidth) && s.footprintWidth > 0.0f;
    if (!s.footprintValid) return;
    for (int k = 0; k < 2; ++k) {
        if (!c.mesh.hasUvSet(k)) continue;
        for (int axis = 0; axis < 2; ++axis) {
            const double d1 = static_cast<double>(c.uv(1, k)[axis]) - c.uv(0, k)[axis];
            const double d2 = static_cast<double>(c.uv(2, k)[axis]) - c.uv(0, k)[axis];
            // Solves for the in-plane gradient whose dot products with e1 and e2 are d1 and d2.
            // For perpendicular edges of length 2 and 4 with d1 = 1 and d2 = 0, alpha is 16 / 64 =
            // 0.25 and the gradient 0.5 along e1, so a step of 0.1 that way changes the coordinate
            // by 0.05.
            const double alpha = (g22 * d1 - g12 * d2) / G;
            const double beta = (g11 * d2 - g12 * d1) / G;
            const glm::vec3 gradient(alpha * e1 + beta * e2);
            s.dUvDx[k][axis] = glm::dot(gradient, s.dPdx);
            s.dUvDy[k][axis] = glm::dot(gradient, s.dPdy);
        }
    }
}

// The tangent and bitangent from the mesh's tangents, or from its texture
// coordinates (those of the normal map's set); `n` is the object normal.
void tangentFrame(const Instance& instance, const Corners& c, const float b[3], const glm::vec3& n,
                  const TextureBinding* normalMap, Surface& s) {
    glm::vec3 t;
    float sign = 1.0f;
    if (!c.mesh.tangents.empty()) {
        t = glm::vec3(b[0] * c.tangent(0) + b[1] * c.tangent(1) + b[2] * c.tangent(2));
        // The interpolated w is reduced to a sign, zero counting as positive.
        sign = b[0] * c.tangent(0).w + b[1] * c.tangent(1).w + b[2] * c.tangent(2).w >= 0.0f ? 1.0f : -1.0f;
    } else {
        const int k = normalMap ? normalMap->texCoord : 0;
        // Only a normal map makes a missing set an error. Without one the edges stay zero and the
        // arbitrary tangent below is used.
        if (normalMap && !c.mesh.hasUvSet(k)) throw Error("TEXTURE_UV_SET_MISSING", "Tangent UV set missing");
        glm::vec2 d1(0.0f), d2(0.0f);
        if (c.mesh.hasUvSet(k)) {
            d1 = c.uv(1, k) - c.uv(0, k);
            d2 = c.uv(2, k) - c.uv(0, k);
        }
        const float det = d1.x * d2.y - d1.y * d2.x;
        if (std::fabs(det) <= 1e-10f) {
            if (normalMap) throw Error("TEXTURE_UV_SET_MISSING", "Degenerate tangent UV");
            // With no map to orient, any direction perpendicular to the normal will do; the second
            // axis is used when the normal lies close to x.
            t = std::fabs(n.x) >= 0.8f ? glm::cross(n, glm::vec3(0, 1, 0)) : glm::cross(n, glm::vec3(1, 0, 0));
        } else {
            // The object direction in which the first coordinate grows. UV edges (1, 0) and (0, 1)
            // give the first triangle edge; mirrored to (-1, 0) and (0, 1), det is -1, so the
            // tangent reverses and the sign turns negative.
            t = ((c.position(1) - c.position(0)) * d2.y - (c.position(2) - c.position(0)) * d1.y) / det;
            sign = det >= 0.0f ? 1.0f : -1.0f;
        }
    }
    const glm::vec3 tw = glm::mat3(instance.world) * t;
    // Removes the part along the normal, so s.normal must already be set; scaling or interpolation
    // can leave the two not perpendicular.
    s.tangent = safeNormalize(tw - s.normal * glm::dot(s.normal, tw));
    s.bitangent = sign * instance.handedness * glm::cross(s.normal, s.tangent);
}

// One shadow ray's occlusion query: the ray's direction and how many faces
// it passed.
struct ShadowQuery {
    const ShadingView* view;
    glm::vec3 direction;
    int passed = 0;
    bool undecided = false;
};

// Whether a candidate blocks the ray: any face but a single-sided back face,
// the instances being opaque casters.
bool blocksShadow(void* data, unsigned instanceId, unsigned primitive) noexcept {
    ShadowQuery& query = *static_cast<ShadowQuery*>(data);
    // Nothing may leave a noexcept callback, or the program would terminate, so failures are
    // recorded in the query instead.
    try {
        const Instance& instance = query.view->instances().at(instanceId);
        if (query.view->materialOf(instance).doubleSided) return true;
        const glm::vec3 ng = worldFaceNormal(instance, Corners(*instance.mesh, primitive));
        if (glm::dot(query.direction, ng) < 0.0f) return true;
    } catch (...) {
        // The shadow loop meets the same refusal and reports it.
        query.undecided = true;
        return true;
    }
    // So many passed faces that the loop might fail on them.
    if (++query.passed < maxRejectedBackFaces) return false;
    query.undecided = true;
    return true;
}

// The surface of a hit on `material`; `lookups` says whether it reads the
// footprint.
Surface surfaceOf(const TriangleHit& hit, const MaterialData& material, const glm::vec3& origin,
                  const glm::vec3& direction, SurfaceUse use, bool lookups, const RayFootprint* footprint) {
    const Instance& instance = *hit.instance;
    const TextureBinding* normalMap = binding(material.normalMap);
    // A normal map needs the tangent frame and texture coordinates, so it forces the whole surface
    // even for a lesser use.
    const bool whole = use == SurfaceUse::full || normalMap;
    const bool shading = whole || use == SurfaceUse::shading;
    // Shading reads the object position and texture coordinates only for a
    // gradient in that space (and lookups read the coordinates).
    const Gradient* gradient = material.gradient ? &*material.gradient : nullptr;
    const bool objectPosition = whole || (shading && gradient && !gradient->uvSpace);
    const bool uv = whole || lookups || (shading && gradient && gradient->uvSpace);
    const Corners c(*instance.mesh, hit.primitive);

    Surface s;
    s.instance = &instance;
    s.distance = hit.distance;
    s.position = origin + direction * hit.distance;
    s.geometricNormal = hit.geometricNormal;
    // u and v weight corners 1 and 2, and corner 0 takes the rest: u = 0.2 and v = 0.3 give 0.5,
    // 0.2 and 0.3.
    const float b[3] = {1.0f - hit.u - hit.v, hit.u, hit.v};
    glm::vec3 n(0.0f);
    if (objectPosition) s.objectPosition = b[0] * c.position(0) + b[1] * c.position(1) + b[2] * c.position(2);
    if (shading) {
        // A mesh without normals is shaded flat, with the face normal in object space.
        n = !c.mesh.normals.empty() ? safeNormalize(b[0] * c.normal(0) + b[1] * c.normal(1) + b[2] * c.normal(2))
                                    : safeNormalize(glm::cross(c.position(1) - c.position(0), c.position(2) - c.position(0)));
        s.normal = safeNormalize(instance.normalMatrix * n);
    }
    if (uv)
        for (int k = 0; k < 2; ++k) {
            s.uv[k] = b[0] * c.uv(0, k) + b[1] * c.uv(1, k) + b[2] * c.uv(2, k);
            s.hasUv[k] = c.mesh.hasUvSet(k);
        }
    if (whole) tangentFrame(instance, c, b, n, normalMap, s);
    if (lookups) {
        // The footprint must not be null when lookups are wanted. The order matters: the offsets
        // give the width, and textureDerivatives reads both.
        footprintOffsets(*footprint, direction, s);
        s.footprintWidth = std::max(glm::length(s.dPdx), glm::length(s.dPdy));
        textureDerivatives(c, glm::mat3(instance.world), s);
    }
    if (normalMap) {
        // Runs after the frame, coordinates and derivatives it depends on. A texel of (0.5, 0.5,
        // 1) decodes to (0, 0, 1) and leaves the normal unchanged; normalScale tilts it by scaling
        // x and y only.
        const glm::vec4 m = sampleTexture(normalMap, s, false);
        const glm::vec3 nt = safeNormalize({(2.0f * m.r - 1.0f) * material.normalScale,
                                            (2.0f * m.g - 1.0f) * normalMap->normalYSign * material.normalScale,
                                            2.0f * m.b - 1.0f});
        s.normal = safeNormalize(s.tangent * nt.x + s.bitangent * nt.y + s.normal * nt.z);
    }
    // Flipping comes last, so the tangent frame and normal map work on the mesh's own orientation.
    // The tangent and bitangent are not flipped.
    if (!hit.front) {
        s.geometricNormal = -s.geometricNormal;
        if (shading) s.normal = -s.normal;
    }
    return s;
}

}  // namespace

bool nearestHit(const ShadingView& view, const glm::vec3& origin, const glm::vec3& direction, float near, float far,
                TriangleHit& hit) {
    // Each pass rejects at most one face and raises `near` beyond it, without which the same face
    // would be found again.
    for (int attempt = 0; attempt < maxRejectedBackFaces; ++attempt) {
        EmbreeHit found;
        if (!embreeIntersect(view.topScene(), origin, direction, near, far, found)) return false;
        const Instance& instance = view.instances().at(found.instance);
        const glm::vec3 ng = worldFaceNormal(instance, Corners(*instance.mesh, found.primitive));
        // A ray exactly edge-on gives 0 and counts as a back face, as in blocksShadow.
        const bool front = glm::dot(direction, ng) < 0.0f;
        if (!front && !view.materialOf(instance).doubleSided) {
            // A single-sided back face: continue just past it.
            near = nextAbove(found.distance, near);
            continue;
        }
        hit = {&instance, found.primitive, found.distance, found.u, found.v, ng, front};
        return true;
    }
    // Reaching the limit is an error and not a miss, which would silently drop whatever lies
    // behind.
    throw Error("TRANSPARENCY_LIMIT", "Too many rejected back faces");
}

bool readsFootprint(const ShadingView& view, const MaterialData& material, SurfaceUse use) {
    if (use == SurfaceUse::full || material.normalMap || coverageReadsTextures(material)) return true;
    // Shading also needs the footprint when shadows read textures, even if this material has none.
    return use == SurfaceUse::shading && (shadingReadsTextures(material) || view.shadowsReadTextures());
}

// `footprint` may be null only when readsFootprint is false for the same material and use.
Surface surfaceOf(const ShadingView& view, const TriangleHit& hit, const glm::vec3& origin, const glm::vec3& direction,
                  SurfaceUse use, const RayFootprint* footprint) {
    const MaterialData& material = view.materialOf(*hit.instance);
    return surfaceOf(hit, material, origin, direction, use, readsFootprint(view, material, use), footprint);
}

Surface cameraSurface(const ShadingView& view, const Camera& camera, float px, float py, const Ray& ray,
                      const TriangleHit& hit, SurfaceUse use, std::optional<RayFootprint>& footprint) {
    const MaterialData& material = view.materialOf(*hit.instance);
    const bool lookups = readsFootprint(view, material, use);
    // Computed on first need and left in the caller's optional, so further hits along the same ray
    // reuse it. The caller must empty it before moving to another px, py.
    if (lookups && !footprint) footprint = cameraFootprint(camera, px, py);
    return surfaceOf(hit, material, ray.origin, ray.direction, use, lookups, footprint ? &*footprint : nullptr);
}

// The surface must come from a hit, as a default one has no instance.
float coverage(const ShadingView& view, const Surface& surface) {
    return coverage(view.materialOf(*surface.instance), surface);
}

Occlusion shadowOcclusion(const ShadingView& view, const glm::vec3& origin, const glm::vec3& direction, float near,
                          float far) {
    ShadowQuery query{&view, direction};
    const bool blocked = embreeOccluded(view.topScene(), origin, direction, near, far, {blocksShadow, &query});
    // Tested before `blocked`, because blocksShadow also returns true when it gives up, and that
    // must not pass for a real occluder.
    if (query.undecided) return Occlusion::undecided;
    return blocked ? Occlusion::blocked : Occlusion::clear;
}

}  // namespace vr

#pragma once

#include "engine/render/camera.h"
#include "engine/render/ray.h"
#include "engine/render/shading_view.h"

#include <glm/vec3.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace vr {

// The nearest accepted triangle along a ray, before its surface is built.
struct TriangleHit {
    const Instance* instance = nullptr;
    std::uint32_t primitive = 0;  // the triangle within the instance's mesh
    float distance = 0.0f;
    float u = 0.0f;  // barycentric weights of corners 1 and 2
    float v = 0.0f;
    glm::vec3 geometricNormal{0.0f};  // unit world face normal as wound
    bool front = false;               // the ray meets the wound side
};

// How many surfaces a loop along one ray passes without stopping at them
// before it fails with TRANSPARENCY_LIMIT "Too many transparent surfaces".
inline constexpr int maxPassedSurfaces = 4096;

// Where a ray's next query starts after a hit at `distance` by a query that
// started at `start`: the next float above, so that no surface is met twice.
inline float nextAbove(float distance, float start) {
    return std::nextafter(std::max(distance, start), std::numeric_limits<float>::infinity());
}

// The nearest triangle within [near, far] that is not the back face of a
// single-sided material: those are passed, 4096 of them at most. False on a
// miss.
bool nearestHit(const ShadingView& view, const glm::vec3& origin, const glm::vec3& direction, float near, float far,
                TriangleHit& hit);

// What a caller reads of a hit's surface. Every surface has its instance,
// position, distance and geometric normal; `shading` adds what shading reads
// (the shading normal, and the object position or texture coordinates of a
// gradient); `full` the whole record, tangent frame included. Whatever the
// use, the record also holds what its material's lookups read (texture
// coordinates, footprint and derivatives), and a normal-mapped material
// always builds it whole: its lookup can fail.
enum class SurfaceUse { geometry, shading, full };

// Whether the surface of a hit on `material`, for `use`, reads the ray's
// footprint: for its own lookups, for normal mapping, or for what its shadow
// rays meet.
bool readsFootprint(const ShadingView& view, const MaterialData& material, SurfaceUse use);

// The surface of an accepted hit of the ray (origin, direction) for `use`;
// `footprint` may be null only when the surface does not read it. Fails as
// normal mapping does.
Surface surfaceOf(const ShadingView& view, const TriangleHit& hit, const glm::vec3& origin, const glm::vec3& direction,
                  SurfaceUse use, const RayFootprint* footprint);

// The surface of a hit of the camera ray through film position (px, py); the
// footprint's rays are made the first time a surface reads them and kept in
// `footprint` for the ray's next hits.
Surface cameraSurface(const ShadingView& view, const Camera& camera, float px, float py, const Ray& ray,
                      const TriangleHit& hit, SurfaceUse use, std::optional<RayFootprint>& footprint);

// How much of the hit surface is opaque, in [0, 1].
float coverage(const ShadingView& view, const Surface& surface);

// What an occlusion query makes of a shadow ray: blocked by a face it does
// not pass, clear, or undecided when it passed so many faces that only the
// shadow loop can tell (which fails on them).
enum class Occlusion { blocked, clear, undecided };

// The shadow ray (origin, direction) within [near, far] as an occlusion
// query that passes the back faces of single-sided materials, undecided at
// the 4,096th. For views whose instances are all opaque casters.
// It meets faces in no particular order, so its answer can differ from the
// shadow loop's: where 4,096 or more single-sided back faces lie in front of
// a blocking face, a query that meets the blocker first answers blocked,
// while the loop fails with "Too many rejected back faces".
Occlusion shadowOcclusion(const ShadingView& view, const glm::vec3& origin, const glm::vec3& direction, float near,
                          float far);

}  // namespace vr

/*
 * Joins the engine's hit search and surface evaluation into one call for tests.
 */
#include "surface_query.h"

namespace vr::test {

bool hit(const ShadingView& view, const glm::vec3& origin, const glm::vec3& direction, float near, float far,
         const RayFootprint& footprint, Surface& surface) {
    TriangleHit found;
    if (!nearestHit(view, origin, direction, near, far, found)) return false;
    surface = surfaceOf(view, found, origin, direction, SurfaceUse::full, &footprint);
    return true;
}

bool readsFootprint(const ShadingView& view, const TriangleHit& hit, SurfaceUse use) {
    // The name reaches the engine's overload through ShadingView's namespace, since this function
    // hides it from plain lookup.
    return readsFootprint(view, view.materialOf(*hit.instance), use);
}

}  // namespace vr::test

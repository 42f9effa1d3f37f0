#pragma once

#include "engine/render/ray_query.h"

#include <glm/vec3.hpp>

namespace vr::test {

// The nearest accepted surface along the ray within [near, far], the whole
// record: single-sided back faces are passed. False, with `surface`
// untouched, on a miss.
bool hit(const ShadingView& view, const glm::vec3& origin, const glm::vec3& direction, float near, float far,
         const RayFootprint& footprint, Surface& surface);

// Whether the surface of a hit, for `use`, reads the ray's footprint.
bool readsFootprint(const ShadingView& view, const TriangleHit& hit, SurfaceUse use);

}  // namespace vr::test

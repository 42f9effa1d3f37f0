#pragma once

#include "engine/render/ray.h"
#include "engine/render/shading_view.h"

#include <glm/vec3.hpp>

namespace vr {

// The nearest accepted surface along the ray within [near, far]: single-
// sided back faces are passed. False, with `surface` untouched, on a miss.
bool hit(const ShadingView& view, const glm::vec3& origin, const glm::vec3& direction, float near, float far,
         const RayFootprint& footprint, Surface& surface);

// How much of the hit surface is opaque, in [0, 1].
float coverage(const ShadingView& view, const Surface& surface);

}  // namespace vr

#pragma once

#include "engine/render/ray.h"
#include "engine/render/render_settings.h"
#include "engine/render/shading_view.h"

#include <glm/vec3.hpp>

namespace vr {

// A component of a data texture: the binding's channel, or `defaultChannel`
// for "rgb" and "rgba"; 1 without a binding.
float textureChannel(const TextureBinding* binding, int defaultChannel, const Surface& surface);

// Linear colour of one camera layer: the surface lit by the scene's lights
// (with shadow rays) in the job's integrator, plus emission. x, y, sample and
// shutterStep place the rectangle-light samples.
glm::vec3 shade(const ShadingView& view, const QualitySettings& quality, const Surface& surface,
                const glm::vec3& rayDirection, int x, int y, int sample, int shutterStep);

// How much light passes from the surface along L over distance d: 1 when
// nothing covers it, less through partly covering occluders.
float shadowVisibility(const ShadingView& view, const QualitySettings& quality, const Surface& surface,
                       const glm::vec3& L, float d, bool directional);

}  // namespace vr

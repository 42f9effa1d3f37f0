#pragma once

#include "engine/scene/scene.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vr {

// The scene's lights placed by their nodes' world matrices, in array order.
std::vector<LightData> evaluateLights(const nlohmann::json& scene,
                                      const WorldMatrices& worldMatrices);

}  // namespace vr

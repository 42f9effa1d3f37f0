#pragma once

#include <nlohmann/json.hpp>

namespace vr {

// Accepts a scene document that may be rendered, or throws the first
// violation: the "Scene" schema, then the semantic rules in a fixed order.
void validateScene(const nlohmann::json& scene);

}  // namespace vr

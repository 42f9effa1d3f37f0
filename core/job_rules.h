#pragma once

#include <nlohmann/json.hpp>

namespace vr {

// Accepts a job that this build can render from `scene`, or throws the first
// violation: the "Job" schema, then the job rules in a fixed order. The scene
// is read for its hash, revision and cameras only.
void validateJob(const nlohmann::json& scene, const nlohmann::json& job);

}  // namespace vr

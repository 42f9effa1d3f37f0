#pragma once

#include "engine/scene/scene_index.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <optional>
#include <vector>

namespace vr {

// The values tracks give one node at one time, laid over the scene's own
// TRS members, which stay as written.
struct TrackedTrs {
    std::optional<glm::vec3> translation;
    std::optional<glm::quat> rotation;
    std::optional<glm::vec3> scale;
};

// Every track of the indexed scene at `time`, one entry per node (by node
// index); the last track on a node's channel wins.
std::vector<TrackedTrs> evaluateTracks(const SceneIndex& index, double time);

}  // namespace vr

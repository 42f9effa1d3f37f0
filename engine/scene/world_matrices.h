#pragma once

#include "engine/scene/scene.h"
#include "engine/scene/tracks.h"

#include <string>
#include <vector>

namespace vr {

// The world matrix of every node of the indexed scene, its tracked values
// laid over its own, stored under the node ids in `out`.
void computeWorldMatrices(const SceneIndex& index, const std::vector<TrackedTrs>& tracked,
                          WorldMatrices& out);

}  // namespace vr

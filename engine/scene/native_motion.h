#pragma once

#include "engine/assets/assets.h"

#include <memory>
#include <vector>

namespace vr {

// Moves the group meshes of one native mesh asset to its motion at scene time
// `time` (the timeline's origin at `origin`) and commits them again; nothing
// changes when the motion already stands at that frame.
void updateNativeMotion(Assets& assets, const std::vector<std::shared_ptr<Mesh>>& meshes, NativeMotion& motion,
                        double time, double origin);

}  // namespace vr

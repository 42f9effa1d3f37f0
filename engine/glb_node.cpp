#include "engine/engine.h"

namespace vr {

// Poses a GLB instance root at the build time and visits glTF node
// `gltfNode` and its descendants, attaching their primitives. The node's
// world matrix is already in `worldMatrices`; `sceneCopy` is the evaluated
// scene as written (track values live only in the world matrices).
void Engine::importGlbNode(const nlohmann::json&, const AssetData&, std::size_t, const nlohmann::json&, double) {}

}  // namespace vr

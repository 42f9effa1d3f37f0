#pragma once

#include "engine/scene/glb_evaluation.h"
#include "engine/scene/scene.h"

#include <nlohmann/json.hpp>

#include <cstddef>

namespace vr {

// What the node import of one evaluation reads and writes: the assets (the
// import report, decoded images, committed meshes), the primitive meshes
// kept across evaluations, the evaluation under way and what its GLB
// instances share.
struct GlbImportTarget {
    Assets& assets;
    PrimitiveCache& primitiveCache;
    EvaluatedScene& scene;
    GlbEvaluation& evaluation;
};

// One GLB instance root `node` of the evaluated scene, showing glTF node
// `gltfNode` of `glb` at scene time `time`: id map entries, world matrices
// and placed primitive meshes. After a failure no cache entry keeps a mesh
// without its scene.
void importGlbNode(const GlbImportTarget& target, const nlohmann::json& node, const AssetData& glb,
                   std::size_t gltfNode, double time);

}  // namespace vr

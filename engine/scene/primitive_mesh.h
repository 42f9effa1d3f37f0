#pragma once

#include "engine/assets/assets.h"
#include "engine/scene/glb_evaluation.h"
#include "engine/scene/glb_pose.h"
#include "engine/gltf/gltf.h"

#include <glm/mat4x4.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vr {

// Element `index` of an accessor as exactly `count` floats (missing
// components 0; no accessor gives zeros). Fails "Accessor read failed" as
// the reader does, and "FRAME_NONFINITE", "Nonfinite vertex" for a value
// that is not finite.
void values(const gltf::Accessor* accessor, std::uint64_t index, float* out, std::size_t count);

// One morph target of a primitive: its weight in the pose and the
// attributes it moves.
struct MorphTarget {
    float weight;
    const gltf::Accessor *position, *normal, *tangent;
};

// What reading one primitive's mesh needs: its accessors, morph targets and
// skinning matrices, found in the walk's order.
struct PrimitiveSource {
    const gltf::Accessor* positions = nullptr;
    const gltf::Accessor* indices = nullptr;  // none: the vertices in order
    const gltf::Accessor *normal = nullptr, *tangent = nullptr, *uv0 = nullptr, *uv1 = nullptr;
    const gltf::Accessor *jointIds = nullptr, *jointWeights = nullptr;
    std::vector<MorphTarget> targets;
    bool skinned = false;
    std::vector<glm::mat4> joints;  // one per joint slot of the skin
    std::uint64_t vertexCount = 0;
    std::uint64_t indexCount = 0;

    // The sets of the mesh made of it (as its hasUvSet tells), known before it is made.
    UvSets uvSets() const { return {vertexCount > 0 && uv0, vertexCount > 0 && uv1}; }
};

// The source of primitive `primitive` shown by glTF node `node` in `pose`.
// Charges its vertex reads and triangles to the evaluation's budget first,
// then fails as a skin without its attributes or inverse bind matrices does.
PrimitiveSource primitiveSource(const gltf::Document& doc, const gltf::Primitive& primitive, gltf::Index position,
                                const GlbPose& pose, gltf::Index node, GlbEvaluation& evaluation);

// A primitive met for the first time, to read: its source and the mesh to
// make of it (a default Mesh until then), or none when only its checks run.
struct PrimitiveRead {
    PrimitiveSource source;
    std::shared_ptr<Mesh> mesh;
};

// Reads every vertex (attributes, then the morph weights, then the skin)
// and every triangle of each primitive with their checks, several primitives
// at once: each task sizes the primitive's mesh (when it has one), fills it
// and, with `commitTo`, commits it while its vertices are in cache. Fails as
// doing them one after another in order would.
void readPrimitives(const std::vector<PrimitiveRead>& reads, Assets* commitTo);

}  // namespace vr

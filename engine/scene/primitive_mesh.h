#pragma once

#include "engine/assets/assets.h"
#include "engine/scene/glb_evaluation.h"
#include "engine/scene/glb_pose.h"
#include "engine/gltf/gltf.h"

#include <cstddef>

namespace vr {

// Element `index` of an accessor as exactly `count` floats (missing
// components 0; no accessor gives zeros). Fails "Accessor read failed" as
// the reader does, and "FRAME_NONFINITE", "Nonfinite vertex" for a value
// that is not finite.
void values(const gltf::Accessor* accessor, std::uint64_t index, float* out, std::size_t count);

// The triangle mesh of primitive `primitive` shown by glTF node `node`:
// attributes, then the node's morph weights, then its skin in `pose`, then
// the triangles. Charges its vertex reads and triangles to the
// evaluation's budget before allocating anything.
Mesh buildPrimitiveMesh(const gltf::Document& doc, const gltf::Primitive& primitive, gltf::Index position,
                        const GlbPose& pose, gltf::Index node, GlbEvaluation& evaluation);

}  // namespace vr

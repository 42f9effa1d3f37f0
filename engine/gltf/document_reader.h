#pragma once

#include "engine/gltf/gltf.h"

namespace vr::gltf {

// The document of a parsed glTF JSON value: member types, required members,
// references and the parent of every node checked; fails "GLB parse failed".
Document readDocument(const Json& root);

}  // namespace vr::gltf

#pragma once

#include "support/glb_builder.h"

#include "engine/gltf/gltf.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vr::test {

// A valid document with one object of every kind the reader keeps: a
// skinned, morphed, textured triangle under a three-node hierarchy with a
// camera, a rotation and a weights animation.
//   accessors: 0 POSITION, 1 indices, 2 NORMAL, 3 TEXCOORD_0, 4 JOINTS_0,
//              5 WEIGHTS_0, 6 inverse binds, 7 key times, 8 rotations,
//              9 target POSITION, 10 weights output
//   nodes: 0 (mesh, skin) -> 1 (translation) -> 2 (rotation, camera)
GlbBuilder richDocument();

// `value` set at the JSON pointer `pointer`, or that member removed when
// `value` is the string "<erase>".
nlohmann::json edited(nlohmann::json document, const std::string& pointer, const nlohmann::json& value);

// The document of a GLB parsed, loaded (external buffers refused) and
// validated; the GLB bytes stay alive inside.
struct LoadedGlb {
    std::string bytes;
    gltf::Document doc;
};
std::unique_ptr<LoadedGlb> loadGlb(std::string bytes);

}  // namespace vr::test

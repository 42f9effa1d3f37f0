#pragma once

// The records the assets of a package are loaded into: meshes and their
// vertices, native mesh motion, loaded GLB files and decoded images.

#include "core/input_file.h"
#include "engine/accel/embree.h"
#include "engine/gltf/gltf.h"

#include <nlohmann/json.hpp>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vr {

// A triangle mesh with its own Embree scene; shared by the caches and the
// instances that place it. Its Embree geometry reads `positions` and
// `triangles` in place, so neither is resized while `meshScene` holds it.
// Every vertex of a mesh has the same attributes: each attribute array holds
// one value per vertex, or nothing when the mesh lacks that attribute.
struct Mesh {
    EmbreePositions positions;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uv0;
    std::vector<glm::vec2> uv1;
    std::vector<glm::vec4> tangents;  // direction and handedness sign
    EmbreeScene meshScene;            // empty until committed; released before the arrays

    std::size_t vertexCount() const { return positions.size(); }
    // Texture coordinate set `set` is present; only sets 0 and 1 exist.
    bool hasUvSet(int set) const { return set == 0 ? !uv0.empty() : set == 1 && !uv1.empty(); }
};

// Per-vertex motion of one native mesh asset.
struct NativeMotion {
    Bytes bytes;  // samples back to back: positions, then normals, float32 LE
    std::uint64_t samples = 0;
    std::uint64_t floatsPerSample = 0;  // position floats per sample; as many normal floats follow
    double rate = 0;
    double lastFrame = -1;  // no motion frame applied yet
    std::vector<std::vector<std::uint64_t>> sourceIndices;  // per group: source vertex of each mesh vertex
};

// One native mesh asset as loaded: a mesh per payload group, in group order,
// and its motion when the payload has one.
struct NativeMeshAsset {
    std::vector<std::shared_ptr<Mesh>> meshes;
    std::optional<NativeMotion> motion;
};

// One loaded GLB. The document's binary chunk points into `bytes`, so the
// bytes are declared first and outlive it.
struct AssetData {
    Bytes bytes;
    nlohmann::json asset;  // the scene's "Asset" record
    gltf::Document data;
};

// One mip level of a decoded image: RGBA floats, row-major, top row first.
struct Level {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<glm::vec4> texels;
};

// A decoded image with its full mip chain; level 0 is the decoded size.
struct Image {
    std::vector<Level> levels;
};

// Decoded images by key: an image asset's id followed by "data" or "color".
using ImageTable = std::map<std::string, Image>;

}  // namespace vr

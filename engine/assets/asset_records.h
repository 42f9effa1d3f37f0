#pragma once

// The records the assets of a package are loaded into: meshes and their
// vertices, native mesh motion, loaded GLB files and decoded images.

#include "engine/accel/embree.h"
#include "engine/gltf/gltf.h"

#include <nlohmann/json.hpp>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vr {

struct Vertex {
    glm::vec3 position{0};
    glm::vec3 normal{0};
    glm::vec2 uv0{0};
    glm::vec2 uv1{0};
    glm::vec4 tangent{0, 0, 0, 1};  // direction and handedness sign
    bool hasNormal = false;
    bool hasUv0 = false;
    bool hasUv1 = false;
    bool hasTangent = false;
};

// A triangle mesh with its own Embree scene; shared by the caches and the
// instances that place it.
struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    EmbreeScene meshScene;  // empty until committed
};

// Per-vertex motion of one native mesh asset.
struct NativeMotion {
    std::string bytes;  // samples back to back: positions, then normals, float32 LE
    std::uint64_t samples = 0;
    std::uint64_t floatsPerSample = 0;  // position floats per sample; as many normal floats follow
    double rate = 0;
    double lastFrame = -1;  // no motion frame applied yet
    std::vector<std::vector<std::uint64_t>> sourceIndices;  // per group: source vertex of each mesh vertex
};

// One loaded GLB. The document's binary chunk points into `bytes`, so the
// bytes are declared first and outlive it.
struct AssetData {
    std::string bytes;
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

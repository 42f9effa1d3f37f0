#pragma once

// The records an Engine holds: meshes and their vertices, loaded assets,
// placed instances, lights and decoded images. Internal to the engine.

#include "engine/embree.h"
#include "engine/gltf/gltf.h"
#include "engine/material.h"

#include <nlohmann/json.hpp>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vr {

// Node id to world matrix, for the nodes of the latest evaluation.
using WorldMatrices = std::unordered_map<std::string, glm::mat4>;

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

// A mesh placed in the world; its index in the Engine's `instances` is its
// geometry id in the top-level scene.
struct Instance {
    std::shared_ptr<Mesh> mesh;
    glm::mat4 world{1};
    glm::mat4 inverseWorld{1};
    glm::mat3 normalMatrix{1};
    std::shared_ptr<const MaterialModel> material;
    std::string occurrenceId;
    bool castShadow = true;
    bool receiveShadow = true;
    float handedness = 1;  // -1 for a mirroring transform
};

struct LightData {
    std::int32_t kind = 0;  // 0 directional, 1 point, 2 spot, 3 rectangle
    glm::vec3 direction{0, 0, 1};
    glm::vec3 position{0};
    glm::vec3 edgeU{0};
    glm::vec3 edgeV{0};
    glm::vec3 linearColor{0};
    float intensity = 0;
    float cosInner = 0;
    float cosOuter = 0;
    bool castShadow = false;
    bool key = false;
    std::uint32_t idHash = 0;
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

}  // namespace vr

#pragma once

// The render engine of one package and one scene. Internal to the engine:
// only engine/ and its tests include this header.

#include "engine/embree.h"
#include "engine/engine_records.h"
#include "engine/glb_evaluation.h"
#include "engine/import_report.h"
#include "engine/material.h"
#include "engine/ray.h"
#include "engine/scene_shading.h"

#include <nlohmann/json.hpp>

#include <glm/mat4x4.hpp>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vr {

// A node's members that its world matrix needs, looked up once.
struct IndexedNode {
    std::string_view id;
    const nlohmann::json* translation = nullptr;  // null members of host-owned nodes stay null
    const nlohmann::json* rotation = nullptr;
    const nlohmann::json* scale = nullptr;
    const nlohmann::json* worldMatrix = nullptr;
    bool hostOwned = false;  // "hostWorldMatrix": the matrix as given, no parent
    bool nativeTrs = false;  // "nativeTRS": multiplied by its parent's world matrix
    std::optional<std::size_t> parent;  // the node it is multiplied by
};

enum class TrackChannel { translation, rotation, scale };

// A track's members, looked up once; key values are read when evaluated.
struct IndexedTrack {
    const nlohmann::json* keys = nullptr;
    std::vector<double> times;  // each key's timeSeconds
    std::optional<std::size_t> target;  // the node of targetNodeId
    TrackChannel channel = TrackChannel::translation;
    bool linear = false;
    bool shortRotationKey = false;  // a rotation key with three numbers
};

// What a build needs to know about one scene document that never changes
// while the document does not: nodes by id, the nodes in byte order of id,
// their transform members, the tracks, and the occurrence ids of every
// native mesh node's groups. Views and pointers into the document.
struct SceneIndex {
    std::unordered_map<std::string_view, std::size_t> nodeById;
    std::vector<std::size_t> nodesInIdOrder;
    std::vector<IndexedNode> nodes;
    std::vector<IndexedTrack> tracks;
    std::vector<std::vector<std::string>> groupOccurrenceIds;  // per node; empty unless native
};

// Used by one thread at a time for construction, builds and destruction;
// while no build runs, any number of threads may read it.
class Engine {
public:
    // Checks the scene, verifies every asset in catalogue order and loads
    // GLB files and native meshes; throws the first failure.
    Engine(std::filesystem::path root, nlohmann::json scene);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Builds the Embree scene of a mesh whose vertices and triangles are filled.
    void commitMesh(const std::shared_ptr<Mesh>& mesh);

    // One catalogued GLB or native mesh asset from its verified bytes.
    void loadGlb(const nlohmann::json& asset, std::string bytes);
    void loadMeshAsset(const nlohmann::json& asset, std::string bytes);

    // Places a committed mesh as the next instance of the current build.
    void attachMesh(std::shared_ptr<Mesh> mesh, const glm::mat4& world, std::shared_ptr<const MaterialModel> material,
                    std::string id, bool castShadow, bool receiveShadow);

    // Evaluates the scene at `time`, or the evaluated scene `state` when
    // given, into `topScene`, `instances`, `lights` and `worldMatrices`.
    void build(double time, const nlohmann::json* state = nullptr);

    // The asset's file under `root`, resolved once per Engine.
    const std::filesystem::path& assetPath(std::size_t assetIndex);

    // Build steps with their own subjects.
    void decodeSceneImages();
    void importGlbNode(const nlohmann::json& node, const AssetData& glb, std::size_t gltfNode,
                       const nlohmann::json& sceneCopy, double time);
    // Records one warning or error in `importReport` unless an equal one is
    // there; empty texts become null. Any error marks the import failed.
    void issue(const std::string& kind, const std::string& code, const std::string& sourcePointer,
               const std::string& assetSha256, const std::string& message);
    // Appends an id map entry unless an equal one is there.
    void appendMapping(const Mapping& mapping);

    void updateNativeMotion(const std::vector<std::shared_ptr<Mesh>>& meshes, NativeMotion& motion, double time,
                            double origin);

    // Decodes one image file's bytes into images[key + "data"] and
    // images[key + "color"], replacing existing entries.
    void decodeImage(const std::string& key, std::string_view bytes);

    // The nearest accepted surface along the ray within [near, far]: single-
    // sided back faces are passed. False, with `surface` untouched, on a miss.
    bool hit(const glm::vec3& origin, const glm::vec3& direction, float near, float far, const RayFootprint& footprint,
             Surface& surface) const;

    // How much of the hit surface is opaque, in [0, 1].
    float coverage(const Surface& surface) const;

    // The compiled material of an instance of the current build.
    const MaterialData& materialOf(const Instance& instance) const;

    // Members go in reverse declaration order, so when the constructor fails
    // every Embree object declared below `device` is released before it; the
    // destructor releases the scenes and meshes first explicitly.
    std::filesystem::path root;
    nlohmann::json scene;
    EmbreeDevice device;
    EmbreeScene topScene;
    std::map<std::string, std::shared_ptr<AssetData>> glbAssets;
    std::map<std::string, std::shared_ptr<Mesh>> primitiveCache;
    std::map<std::string, std::vector<std::shared_ptr<Mesh>>> nativeMeshes;
    std::map<std::string, NativeMotion> nativeMotions;
    std::map<std::string, Image> images;
    std::vector<Instance> instances;
    std::vector<LightData> lights;
    WorldMatrices worldMatrices;
    nlohmann::json importReport;
    SceneShading shading;  // compiled from `instances` and `images` at the end of every build

    // Derived once from the base scene, which never changes.
    std::vector<std::optional<std::filesystem::path>> assetPaths;
    SceneIndex baseIndex;
    std::shared_ptr<const MaterialModel> defaultModel;
    ImportReportIndex reportIndex;  // the entries already in the report's lists
    std::unique_ptr<GlbEvaluation> glbEvaluation;  // what the current build's GLB instances share
};

// The index of a scene that passed the scene rules.
SceneIndex indexScene(const nlohmann::json& scene,
                      const std::map<std::string, std::vector<std::shared_ptr<Mesh>>>& nativeMeshes);

}  // namespace vr

#pragma once

// What a package loads once: the Embree device, the GLB assets, the native
// meshes and their motion, the images decoded so far and the import report.

#include "engine/accel/embree.h"
#include "engine/assets/asset_records.h"
#include "engine/assets/import_report.h"
#include "engine/assets/in_index_order.h"
#include "engine/assets/material.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vr {

// What an engine makes meshes for: ray tracing (each mesh's Embree scene and
// a top-level scene per evaluation), or only the checks that making them
// runs, for an engine that will trace no ray.
enum class MeshUse { rayTracing, checksOnly };

// The loaded assets of one package and its base scene. Used by one thread at
// a time for loading, evaluations and destruction; while no evaluation runs,
// any number of threads may read it.
class Assets {
public:
    // Checks the scene, then verifies every asset and loads GLB files and
    // native meshes, several at once; throws the failure that doing so in
    // catalogue order would meet first.
    Assets(std::filesystem::path root, nlohmann::json scene, MeshUse use = MeshUse::rayTracing);
    Assets(const Assets&) = delete;
    Assets& operator=(const Assets&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // The base scene, checked by the constructor; it never changes.
    const nlohmann::json& scene() const { return scene_; }
    RTCDevice device() const { return device_.get(); }
    MeshUse meshUse() const { return meshUse_; }
    const std::map<std::string, std::shared_ptr<AssetData>>& glbAssets() const { return glbAssets_; }
    // One mesh per payload group, in group order.
    const std::map<std::string, std::vector<std::shared_ptr<Mesh>>>& nativeMeshes() const { return nativeMeshes_; }
    const std::map<std::string, NativeMotion>& nativeMotions() const { return nativeMotions_; }
    const ImageTable& images() const { return images_; }
    const nlohmann::json& importReport() const { return importReport_; }
    // The import report, moved out; nothing may be recorded after it.
    nlohmann::json takeImportReport() { return std::move(importReport_); }
    // The material every imported primitive and native mesh group starts from.
    const std::shared_ptr<const MaterialModel>& defaultModel() const { return defaultModel_; }

    // The asset's file under `root`, resolved once; safe to call from
    // several threads at once.
    const std::filesystem::path& assetPath(std::size_t assetIndex);

    // Builds the Embree scene of a mesh whose positions and triangles are
    // filled; the scene reads both in place. Nothing with MeshUse::checksOnly.
    void commitMesh(const std::shared_ptr<Mesh>& mesh);

    // The motion of native mesh asset `id`, for an evaluation to apply to its
    // meshes; null when the asset has none.
    NativeMotion* nativeMotion(const std::string& id);

    // Decodes the scene's image assets not decoded yet. The bytes are verified
    // again, so the decoder only ever sees checked bytes, even when the file
    // changed after loading.
    void decodeSceneImages();
    // Decodes one image file's bytes into images[key + "data"] and
    // images[key + "color"], replacing existing entries.
    void decodeImage(const std::string& key, std::string_view bytes);

    // Records one warning or error in the import report unless an equal one
    // is there; empty texts become null. Any error marks the import failed.
    void issue(const std::string& kind, const std::string& code, const std::string& sourcePointer,
               const std::string& assetSha256, const std::string& message);
    // Keeps an id map entry unless an equal one is kept; it reaches the
    // report at the next writeMappings.
    void appendMapping(const Mapping& mapping);
    // Appends the id map entries kept since the last call to the report.
    void writeMappings();

private:
    // Verifies and loads every catalogued asset, several at once; throws the
    // failure that loading them one after another in catalogue order would
    // meet first, and keeps nothing then.
    void loadCatalogue();
    // One catalogued GLB or native mesh asset from its verified bytes; any
    // number of assets may load at once.
    std::shared_ptr<AssetData> loadGlb(const nlohmann::json& asset, Bytes bytes);
    NativeMeshAsset loadMeshAsset(Bytes bytes);

    // Members go in reverse declaration order, so every Embree object
    // declared below `device_` is released before it.
    std::filesystem::path root_;
    nlohmann::json scene_;
    MeshUse meshUse_;
    nlohmann::json importReport_;
    ImportReportIndex reportIndex_;  // the entries already in the report's lists
    EmbreeDevice device_;
    std::map<std::string, std::shared_ptr<AssetData>> glbAssets_;
    std::map<std::string, std::vector<std::shared_ptr<Mesh>>> nativeMeshes_;
    std::map<std::string, NativeMotion> nativeMotions_;
    ImageTable images_;
    std::vector<std::optional<std::filesystem::path>> assetPaths_;
    std::mutex assetPathsLock_;
    std::shared_ptr<const MaterialModel> defaultModel_;
};

}  // namespace vr

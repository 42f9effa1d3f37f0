#pragma once

#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vr::test {

// A scene package in a temporary directory: the camera and light of
// validScene() with no assets, no materials and no model node, to which a
// test adds catalogued files and GLB instance roots.
class ScenePackage {
public:
    ScenePackage();

    // Writes `bytes` at the package path and catalogues them under `id`.
    nlohmann::json& addAsset(const std::string& id, const std::string& kind, const std::string& path,
                             const std::string& bytes);
    // Writes a file beside the catalogue (an image a glTF names).
    void addFile(const std::string& path, const std::string& bytes) const;
    // A "nativeTRS" node instancing glTF node `gltfNode` of the GLB `assetId`.
    nlohmann::json& addInstance(const std::string& id, const std::string& assetId, int gltfNode = 0);
    nlohmann::json& node(const std::string& id);

    // Writes "scene.json" and returns the package directory.
    const std::filesystem::path& write() const;
    const std::filesystem::path& root() const { return dir_.path(); }

    nlohmann::json scene;

private:
    TempDir dir_;
};

// A scene material record without maps, for overrides.
nlohmann::json plainMaterial(const std::string& id);

}  // namespace vr::test

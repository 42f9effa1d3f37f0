#pragma once

// Scene packages for engine tests, written into a temporary directory.

#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vr::test {

// A package directory with a scene that passes the rules: a root node, a
// camera node with the active camera and a key light on the root.
class Package {
public:
    Package();

    // Writes `bytes` to `path` and catalogues them under `id`; the record.
    nlohmann::json& addAsset(const std::string& id, const std::string& kind, const std::string& path,
                             const std::string& bytes);
    // New bytes for catalogued asset `index`, its record updated to match.
    void rewriteAsset(std::size_t index, const std::string& bytes);
    // A "nativeTRS" node under `parentId` (null for none); the node.
    nlohmann::json& addNode(const std::string& id, const nlohmann::json& parentId = "root");
    // A node placing asset `assetId` at `sourceNode`.
    nlohmann::json& addMeshNode(const std::string& id, const std::string& assetId,
                                const std::string& sourceNode = "/mesh");

    const std::filesystem::path& root() const { return dir.path(); }

    TempDir dir;
    nlohmann::json scene;
};

// A material record that passes the rules, with no textures.
nlohmann::json plainMaterial(const std::string& id);

// A payload of one triangle per group over `triangles` × 3 fresh vertices,
// with normals and uv0.
nlohmann::json trianglePayload(std::size_t triangles = 1, std::size_t groups = 1);

// A flat grid of `cells` × `cells` quads (two triangles each) with normals
// and uv0, its indices cut into `groups` runs of whole triangles.
nlohmann::json gridPayload(std::size_t cells, std::size_t groups = 1);

}  // namespace vr::test

/*
 * Builds a scene document in memory next to the files it refers to. Adding an asset writes its
 * file at once, while the document reaches the disk when write() is called, so a test can alter
 * the public `scene` or the returned records in between.
 */
#include "support/scene_package.h"

#include "core/canonical.h"
#include "support/fixtures.h"

#include <stdexcept>

namespace vr::test {

using Json = nlohmann::json;

ScenePackage::ScenePackage() : scene(validScene()) {
    scene["assets"] = Json::array();
    scene["materials"] = Json::array();
    Json nodes = Json::array();
    for (const Json& node : scene["nodes"])
        if (node["assetId"].is_null()) nodes.push_back(node);
    // Nodes with an asset are dropped because the asset list they point into has just been
    // emptied.
    scene["nodes"] = std::move(nodes);
}

Json& ScenePackage::addAsset(const std::string& id, const std::string& kind, const std::string& path,
                             const std::string& bytes) {
    addFile(path, bytes);
    const char* mediaType = kind == "glb" ? "model/gltf-binary" : kind == "image" ? "image/png" : "application/octet-stream";
    // Hash and length come from the same bytes as the file, so the record matches until a test
    // changes it.
    scene["assets"].push_back({{"id", id},
                               {"kind", kind},
                               {"path", path},
                               {"sha256", sha(bytes)},
                               {"byteLength", bytes.size()},
                               {"mediaType", mediaType}});
    // The reference points into a JSON array, and adding another asset may invalidate it.
    return scene["assets"].back();
}

void ScenePackage::addFile(const std::string& path, const std::string& bytes) const {
    writeFile(dir_.path() / path, bytes);
}

Json& ScenePackage::addInstance(const std::string& id, const std::string& assetId, int gltfNode) {
    // Node 0 serves as template and as parent, so it must exist; fields not set below keep its
    // values.
    Json node = scene["nodes"][0];
    node["id"] = id;
    node["parentId"] = scene["nodes"][0]["id"];
    node["assetId"] = assetId;
    node["sourceNode"] = "/nodes/" + std::to_string(gltfNode);
    scene["nodes"].push_back(std::move(node));
    return scene["nodes"].back();
}

Json& ScenePackage::node(const std::string& id) {
    for (Json& node : scene["nodes"])
        if (node["id"] == id) return node;
    throw std::out_of_range("no node " + id);
}

const std::filesystem::path& ScenePackage::write() const {
    // Later changes to `scene` need another call.
    writeFile(dir_.path() / "scene.json", scene.dump());
    return dir_.path();
}

Json plainMaterial(const std::string& id) {
    Json material = validScene()["materials"][0];
    material["id"] = id;
    // Other fields stay as in the first material of validScene().
    material["baseMap"] = nullptr;
    return material;
}

}  // namespace vr::test

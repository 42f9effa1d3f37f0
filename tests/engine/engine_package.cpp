/*
 * Builds small scene packages on disk for engine tests. A Package starts from the shared valid
 * scene, stripped of its assets and of the nodes that use them, and the add methods grow the JSON
 * scene and the directory together. Asset records are derived from the bytes written, so files and
 * catalogue agree until a test changes one of them. The payload builders are independent of
 * Package and return mesh JSON, whose groups both take from groupsOf.
 */
#include "engine_package.h"

#include "core/canonical.h"
#include "support/fixtures.h"

namespace vr::test {
using Json = nlohmann::json;

namespace {

const char* mediaTypeOf(const std::string& kind) {
    if (kind == "glb") return "model/gltf-binary";
    if (kind == "image") return "image/png";
    if (kind == "mesh") return "application/vnd.vantrel.mesh+json";
    return "application/octet-stream";
}

// Cuts `indexCount` indices into `groups` runs of whole triangles.
Json groupsOf(std::size_t indexCount, std::size_t groups) {
    Json list = Json::array();
    const std::size_t triangles = indexCount / 3;
    std::size_t start = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        // Multiplying before dividing spreads the remainder and makes the last run end at the last
        // whole triangle. Five triangles in two groups end at 3 * (5 / 2) = 6 and 3 * (10 / 2) =
        // 15, so the counts are 6 and 9. With more groups than triangles, some runs are empty.
        const std::size_t end = 3 * (triangles * (g + 1) / groups);
        list.push_back({{"start", start}, {"count", end - start}, {"materialSlot", 0}});
        start = end;
    }
    return list;
}

}  // namespace

Package::Package() : scene(validScene()) {
    scene["assets"] = Json::array();
    Json nodes = Json::array();
    // Nodes that place an asset must go along with the catalogue, or their assetId would refer to
    // nothing.
    for (const Json& node : scene["nodes"])
        if (node["assetId"].is_null()) nodes.push_back(node);
    scene["nodes"] = nodes;
    scene["materials"] = {plainMaterial("skin")};
}

Json& Package::addAsset(const std::string& id, const std::string& kind, const std::string& path,
                        const std::string& bytes) {
    writeFile(dir / path, bytes);
    scene["assets"].push_back({{"id", id},
                               {"kind", kind},
                               {"path", path},
                               {"sha256", sha(bytes)},
                               {"byteLength", bytes.size()},
                               {"mediaType", mediaTypeOf(kind)}});
    // The reference points into the array, so a later addAsset may invalidate it. The same holds
    // for the references the node methods return.
    return scene["assets"].back();
}

void Package::rewriteAsset(std::size_t index, const std::string& bytes) {
    // Path, kind and media type stay as they were; an index outside the catalogue throws.
    Json& asset = scene["assets"].at(index);
    writeFile(dir / asset["path"].get<std::string>(), bytes);
    asset["sha256"] = sha(bytes);
    asset["byteLength"] = bytes.size();
}

Json& Package::addNode(const std::string& id, const Json& parentId) {
    // The first node serves as a template: whatever a caller does not overwrite, such as its
    // transform, is inherited from it.
    Json node = scene["nodes"][0];
    node["id"] = id;
    node["parentId"] = parentId;
    scene["nodes"].push_back(node);
    return scene["nodes"].back();
}

Json& Package::addMeshNode(const std::string& id, const std::string& assetId, const std::string& sourceNode) {
    Json& node = addNode(id);
    node["assetId"] = assetId;
    node["sourceNode"] = sourceNode;
    return node;
}

Json plainMaterial(const std::string& id) {
    Json material = validScene()["materials"][0];
    material["id"] = id;
    // The package starts without assets, so a texture reference could not be resolved.
    material["baseMap"] = nullptr;
    return material;
}

Json trianglePayload(std::size_t triangles, std::size_t groups) {
    Json positions = Json::array(), normals = Json::array(), uv0 = Json::array(), indices = Json::array();
    for (std::size_t t = 0; t < triangles; ++t)
        for (int c = 0; c < 3; ++c) {
            // Triangle t has the corners (t, 0), (t + 1, 0) and (t, 1). No vertex is shared, so
            // the indices simply count up.
            positions.push_back(static_cast<double>(t) + (c == 1 ? 1 : 0));
            positions.push_back(c == 2 ? 1 : 0);
            positions.push_back(0);
            for (double n : {0, 0, 1}) normals.push_back(n);
            uv0.push_back(c == 1 ? 1 : 0);
            uv0.push_back(c == 2 ? 1 : 0);
            indices.push_back(3 * t + c);
        }
    return {{"positions", positions}, {"normals", normals}, {"uv0", uv0},          {"uv1", nullptr},
            {"tangents", nullptr},    {"indices", indices}, {"groups", groupsOf(indices.size(), groups)}};
}

Json gridPayload(std::size_t cells, std::size_t groups) {
    Json positions = Json::array(), normals = Json::array(), uv0 = Json::array(), indices = Json::array();
    const std::size_t side = cells + 1;
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x) {
            // Positions run from -0.5 to 0.5 and uv from 0 to 1. cells must be at least 1, because
            // it is the divisor.
            const double u = static_cast<double>(x) / cells, v = static_cast<double>(y) / cells;
            for (double p : {u - 0.5, v - 0.5, 0.0}) positions.push_back(p);
            for (double n : {0, 0, 1}) normals.push_back(n);
            uv0.push_back(u);
            uv0.push_back(v);
        }
    for (std::size_t y = 0; y < cells; ++y)
        for (std::size_t x = 0; x < cells; ++x) {
            // For one cell, a to d are 0, 1, 2, 3 and the triangles are 0 1 3 and 0 3 2. Both run
            // counter-clockwise seen from +z, in agreement with the normals.
            const std::size_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            for (std::size_t i : {a, b, d, a, d, c}) indices.push_back(i);
        }
    return {{"positions", positions}, {"normals", normals}, {"uv0", uv0},          {"uv1", nullptr},
            {"tangents", nullptr},    {"indices", indices}, {"groups", groupsOf(indices.size(), groups)}};
}

}  // namespace vr::test

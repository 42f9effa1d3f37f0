/*
 * Checks the rules of a scene that tie several members or elements together, throwing at the first
 * violation. The schema check runs first, since the later steps read members without testing them.
 * Unique ids come next, because the asset and node lookups built after that assume one element per
 * id. Nodes, lights and materials are then checked against these lookups, which hold views and
 * pointers into the scene and so depend on it staying unchanged throughout.
 */
#include "core/scene_rules.h"

#include "core/error.h"
#include "core/float_cast.h"
#include "core/matrix.h"
#include "core/schema.h"

#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vr {
namespace {

using Json = nlohmann::json;
using Names = std::unordered_set<std::string_view>;
using NodesById = std::unordered_map<std::string_view, const Json*>;

// Returns a view of the string inside the JSON value, without a copy; it is valid only while that
// value lives unchanged.
std::string_view text(const Json& value) {
    return value.get_ref<const std::string&>();
}

// Compares without building a temporary JSON value, as `value == "..."` would.
bool isText(const Json& value, std::string_view expected) {
    return value.is_string() && text(value) == expected;
}

void checkUniqueIds(const Json& scene) {
    for (const char* collection : {"assets", "nodes", "cameras", "lights", "materials", "clips", "tracks"}) {
        // A fresh set for each collection: a node and a light may share an id, two nodes may not.
        Names seen;
        for (const Json& element : scene.at(collection))
            if (!seen.insert(text(element.at("id"))).second) throw Error("ID_COLLISION", "Duplicate ID");
    }
}

void checkHostMatrix(const Json& node) {
    const Json& world = node.at("worldMatrix");
    if (world.is_null()) throw Error("MATRIX_INVALID", "World matrix required");
    // Called only for its checks, which throw on a non-affine or singular matrix; the result is
    // dropped.
    matrix(world);
    if (!node.at("translation").is_null() || !node.at("rotation").is_null() || !node.at("scale").is_null())
        throw Error("MATRIX_INVALID", "Mixed transform authority");
}

void checkNativeTrs(const Json& node) {
    const Json& translation = node.at("translation");
    const Json& rotation = node.at("rotation");
    const Json& scale = node.at("scale");
    // Exactly one source of the transform is allowed: all three parts set and no world matrix, the
    // reverse of checkHostMatrix.
    if (translation.is_null() || rotation.is_null() || scale.is_null() || !node.at("worldMatrix").is_null())
        throw Error("MATRIX_INVALID", "TRS required");
    // Components beyond float range would give an infinite world matrix.
    for (const Json* vector : {&translation, &scale})
        for (const Json& component : *vector)
            if (!finiteFloat(component.get<double>())) throw Error("MATRIX_INVALID", "Nonfinite matrix");

    float squares = 0.0f;
    for (const Json& component : rotation) {
        // A component beyond float range becomes infinite, so the length test below refuses it.
        const float c = finiteFloat(component.get<double>()).value_or(INFINITY);
        squares += c * c;
    }
    // Written as a negated <= so that NaN fails too. The rotation (0, 0, 0, 1) passes; (0, 0, 0,
    // 1.001) has a length about 0.001 off and is refused.
    if (!(std::fabs(std::sqrt(squares) - 1.0f) <= 1e-5f)) throw Error("MATRIX_INVALID", "Quaternion not normalized");
    // The range check above makes this cast well defined. The sign is ignored, so a mirroring
    // scale of -1 passes while 1e-7 is refused.
    for (const Json& component : scale)
        if (std::fabs(static_cast<float>(component.get<double>())) < 1e-6f)
            throw Error("MATRIX_INVALID", "Singular scale");
}

// Follows parent links up to a root. Nodes already proven to reach a root end
// the walk early, which keeps the whole pass linear in the number of nodes.
void walkToRoot(const Json& start, const NodesById& nodesById, Names& reachesRoot) {
    const std::string_view startId = text(start.at("id"));
    if (reachesRoot.count(startId)) return;
    Names visited;
    const Json* current = &start;
    while (!current->at("parentId").is_null()) {
        const std::string_view parentId = text(current->at("parentId"));
        // The start is compared separately because `visited` holds only parents. A loop that
        // leaves out the start is caught as well: from A, the chain B, C, B fails at the second B.
        if (parentId == startId || !visited.insert(parentId).second) throw Error("MATRIX_INVALID", "Parent cycle");
        auto parent = nodesById.find(parentId);
        // An ancestor further up may not have been visited by checkNodes yet, so its parent link
        // can still be dangling here.
        if (parent == nodesById.end()) throw Error("REFERENCE_MISSING", "Parent missing");
        if (reachesRoot.count(parentId)) break;
        current = parent->second;
    }
    // Reached only when the walk met a root or a proven node, so the start and every parent on the
    // way are proven as well.
    reachesRoot.insert(startId);
    reachesRoot.insert(visited.begin(), visited.end());
}

void checkNodes(const Json& scene, const NodesById& nodesById, const Names& assetIds) {
    Names reachesRoot;
    reachesRoot.reserve(nodesById.size());
    for (const Json& node : scene.at("nodes")) {
        const Json& parentId = node.at("parentId");
        if (!parentId.is_null() && !nodesById.count(text(parentId)))
            throw Error("REFERENCE_MISSING", "Parent missing");
        if (isText(node.at("transformAuthority"), "hostWorldMatrix"))
            checkHostMatrix(node);
        else
            checkNativeTrs(node);
        const Json& assetId = node.at("assetId");
        // assetId and sourceNode must be both null or both set, and an asset that is named must
        // exist.
        if (assetId.is_null() != node.at("sourceNode").is_null() ||
            (!assetId.is_null() && !assetIds.count(text(assetId))))
            throw Error("REFERENCE_MISSING", "GLB reference missing");
        walkToRoot(node, nodesById, reachesRoot);
    }
}

void checkLights(const Json& scene, const NodesById& nodesById) {
    int keyLights = 0;
    for (const Json& light : scene.at("lights")) {
        if (!nodesById.count(text(light.at("nodeId")))) throw Error("REFERENCE_MISSING", "Light node missing");
        if (isText(light.at("role"), "key")) ++keyLights;
    }
    // A scene without a key light is accepted; only a second one is refused.
    if (keyLights > 1) throw Error("SCHEMA_INVALID", "Multiple key lights");
}

void checkTextureSlot(const Json& slot, const Names& assetIds) {
    if (slot.is_null()) return;
    if (!assetIds.count(text(slot.at("assetId")))) throw Error("REFERENCE_MISSING", "Texture missing");
    const bool matrixAuthority = isText(slot.at("uvAuthority"), "matrix");
    // The named authority must be set and the other null: with "matrix", uvMatrix3 is present and
    // uvTransform null; otherwise the reverse.
    if (slot.at("uvMatrix3").is_null() == matrixAuthority || slot.at("uvTransform").is_null() != matrixAuthority)
        throw Error("TEXTURE_UV_TRANSFORM_UNSUPPORTED", "UV authority mismatch");
}

void checkMaterials(const Json& scene, const Names& assetIds) {
    for (const Json& material : scene.at("materials")) {
        if (isText(material.at("opacityMode"), "blend") && material.at("outline").at("enabled").get<bool>())
            throw Error("CAPABILITY_UNSUPPORTED", "Blend contour unsupported");
        for (const char* slot : {"baseMap", "normalMap", "alphaMap", "emissiveMap"})
            checkTextureSlot(material.at(slot), assetIds);
        // Unlike the four maps above, the `pbr` record may be absent, so it is looked up with
        // find.
        if (auto pbr = material.find("pbr"); pbr != material.end()) {
            checkTextureSlot(pbr->at("metalnessMap"), assetIds);
            checkTextureSlot(pbr->at("roughnessMap"), assetIds);
        }
    }
}


}  // namespace

void validateScene(const Json& scene) {
    validate("Scene", scene);
    // Equal start and end times pass, which allows a timeline of zero length.
    if (scene.at("timelineEndSeconds").get<double>() < scene.at("timelineStartSeconds").get<double>())
        throw Error("SCHEMA_INVALID", "Timeline inverted");
    checkUniqueIds(scene);
    Names assetIds;
    for (const Json& asset : scene.at("assets")) assetIds.insert(text(asset.at("id")));
    NodesById nodesById;
    nodesById.reserve(scene.at("nodes").size());
    // emplace would keep the first of two nodes with one id; checkUniqueIds has already ruled that
    // out.
    for (const Json& node : scene.at("nodes")) nodesById.emplace(text(node.at("id")), &node);
    checkNodes(scene, nodesById, assetIds);
    checkLights(scene, nodesById);
    checkMaterials(scene, assetIds);
}

}  // namespace vr

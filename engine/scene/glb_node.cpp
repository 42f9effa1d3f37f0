// The glTF node import: one GLB instance root's glTF subtree becomes id map
// entries, world matrices and placed primitive meshes.

#include "core/canonical.h"
#include "core/error.h"
#include "core/matrix.h"
#include "core/occurrence_id.h"
#include "engine/scene/glb_node.h"
#include "engine/scene/glb_pose.h"
#include "engine/scene/gltf_materials.h"
#include "engine/scene/instances.h"
#include "engine/scene/primitive_mesh.h"

#include <glm/mat4x4.hpp>

namespace vr {
namespace {

using Json = nlohmann::json;

// A texture map of the material must name a coordinate set the mesh has.
bool uvSetPresent(const Json& map, const UvSets& sets) {
    if (map.is_null()) return true;
    const Json& set = map.at("texCoord");
    if (!set.is_number_integer()) return false;
    if (set == 0) return sets.uv0;
    if (set == 1) return sets.uv1;
    return false;
}

void checkUvSets(const MaterialModel& model, const UvSets& sets) {
    for (const char* name : {"baseMap", "normalMap", "alphaMap", "emissiveMap"})
        if (!uvSetPresent(model.material.at(name), sets))
            throw Error("TEXTURE_UV_SET_MISSING", "Texture UV set missing");
    if (!uvSetPresent(model.pbr.metalnessMap, sets) || !uvSetPresent(model.pbr.roughnessMap, sets))
        throw Error("TEXTURE_UV_SET_MISSING", "PBR texture UV set missing");
}

// The floats of matrices, for a digest of the joint pose a skinned mesh was made in.
void appendBytes(std::string& bytes, const glm::mat4& m) {
    bytes.append(reinterpret_cast<const char*>(&m[0][0]), sizeof m);
}

// One GLB instance root and the walk of its glTF subtree.
class InstanceImport {
public:
    InstanceImport(const GlbImportTarget& target, const AssetData& glb, const Json& root, double time)
        : target_(target),
          evaluation_(target.evaluation),
          glb_(glb),
          doc_(glb.data),
          root_(root),
          rootId_(root.at("id").get<std::string>()),
          digest_(glb.asset.at("sha256").get<std::string>()),
          assetId_(glb.asset.at("id").get<std::string>()),
          time_(time),
          hostAuthority_(root.at("transformAuthority") == "hostWorldMatrix"),
          castShadow_(root.at("castShadow").get<bool>()),
          receiveShadow_(root.at("receiveShadow").get<bool>()) {
        for (const Json& entry : root.at("materialOverrides"))
            overrides_[entry.at("primitiveOccurrenceId").get_ref<const std::string&>()].push_back(&entry);
        pose_ = restPose(doc_);
        const auto clips = evaluation_.clips.find(rootId_);
        if (clips != evaluation_.clips.end()) applyClips(pose_, doc_, root_, clips->second, time_);
        computeNodeMatrices(pose_, doc_);
    }

    // Depth first from `start`: a node, then its primitives, then its
    // children in the order of its `children` array. Iterative, so a deep
    // hierarchy cannot exhaust the stack.
    void walk(gltf::Index start, const glm::mat4& parentWorld, bool visible) {
        std::vector<Pending> stack{{start, parentWorld, visible}};
        while (!stack.empty()) {
            const Pending next = stack.back();
            stack.pop_back();
            Placement placed = visit(next);
            const auto& children = doc_.nodes[next.node].children;
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                stack.push_back({*child, placed.world, placed.visible});
        }
    }

private:
    struct Pending {
        gltf::Index node;
        glm::mat4 parentWorld;
        bool visible;
    };
    struct Placement {
        glm::mat4 world;
        bool visible, castShadow, receiveShadow;
    };
    // A primitive to place once its mesh is committed.
    struct Attachment {
        std::shared_ptr<Mesh> mesh;
        glm::mat4 world;
        std::shared_ptr<const MaterialModel> model;
        std::string occurrence;
        bool castShadow, receiveShadow;
    };

    Placement visit(const Pending& at) {
        const gltf::Index i = at.node;
        const gltf::Node& node = doc_.nodes[i];
        const std::string nodePointer = "/nodes/" + std::to_string(i);
        const std::string occurrence = nodeId(rootId_, digest_, nodePointer);
        Placement placed{at.parentWorld * localMatrix(doc_, pose_, i), at.visible, castShadow_, receiveShadow_};
        if (hostAuthority_) {
            const auto state = evaluation_.nodeStates.find(occurrence);
            if (state == evaluation_.nodeStates.end())
                throw Error("FRAME_PLAN_MISMATCH", "Incomplete importedNodeStates");
            const Json& s = *state->second;
            placed = {matrix(s.at("worldMatrix")), s.at("visible").get<bool>(), s.at("castShadow").get<bool>(),
                      s.at("receiveShadow").get<bool>()};
        }
        target_.scene.worldMatrices[occurrence] = placed.world;
        target_.assets.appendMapping(mapping(nodePointer, occurrence, occurrence, "node"));
        if (node.mesh) {
            const gltf::Mesh& mesh = doc_.meshes.at(*node.mesh);
            for (std::size_t p = 0; p < mesh.primitives.size(); ++p)
                primitive(i, *node.mesh, p, occurrence, placed);
        }
        return placed;
    }

    Mapping mapping(const std::string& pointer, const std::string& occurrence, const std::string& nodeOccurrence,
                    const char* kind) const {
        return {digest_, pointer, rootId_, occurrence, nodeOccurrence, kind};
    }

    void primitive(gltf::Index i, gltf::Index m, std::size_t p, const std::string& nodeOccurrence,
                   const Placement& placed) {
        const gltf::Primitive& source = doc_.meshes[m].primitives[p];
        if (source.mode != gltf::modeTriangles)
            throw Error("IMPORT_PRIMITIVE_UNSUPPORTED", "Only triangles accepted");
        const std::string pointer = "/meshes/" + std::to_string(m) + "/primitives/" + std::to_string(p);
        const std::string occurrence = primitiveId(nodeOccurrence, pointer);
        target_.assets.appendMapping(mapping(pointer, occurrence, nodeOccurrence, "primitive"));
        const std::shared_ptr<const MaterialModel> model = material(source, occurrence);
        if (!placed.visible) return;

        const auto position = gltf::findAttribute(source.attributes, "POSITION");
        if (!position) throw Error("PACKAGE_INVALID", "POSITION missing");
        const gltf::Node& node = doc_.nodes[i];
        const bool deformed = node.skin || !source.targets.empty();
        std::string key = digest_ + pointer;
        if (deformed) key += rootId_ + "/nodes/" + std::to_string(i) + jcs(time_) + hash(Json(pose_.weights[i]));
        if (node.skin) key += jointPoseDigest(i, doc_.skins.at(*node.skin));

        // A new primitive's sources are found here, in walk order; its
        // vertices are read after the walk (readPending).
        if (target_.assets.meshUse() == MeshUse::checksOnly) {
            auto checked = evaluation_.checkedPrimitives.find(key);
            if (checked == evaluation_.checkedPrimitives.end()) {
                PrimitiveSource read = primitiveSource(doc_, source, *position, pose_, i, evaluation_);
                checked = evaluation_.checkedPrimitives.emplace(key, read.uvSets()).first;
                pending_.push_back({std::move(read), nullptr});
            }
            checkUvSets(*model, checked->second);
            return;
        }
        std::shared_ptr<Mesh>& cached = target_.primitiveCache[key];
        UvSets uvSets;
        if (!cached) {
            // The entry stays empty if building fails; the failure ends the evaluation.
            PrimitiveSource read = primitiveSource(doc_, source, *position, pose_, i, evaluation_);
            uvSets = read.uvSets();
            cached = std::make_shared<Mesh>();  // made in readPending
            newUvSets_.emplace(cached.get(), uvSets);
            pending_.push_back({std::move(read), cached});
            newKeys_.push_back(key);
        } else if (const auto made = newUvSets_.find(cached.get()); made != newUvSets_.end()) {
            uvSets = made->second;
        } else {
            uvSets = {cached->hasUvSet(0), cached->hasUvSet(1)};
        }
        checkUvSets(*model, uvSets);
        placements_.push_back({cached, placed.world, model, occurrence, placed.castShadow, placed.receiveShadow});
    }

public:
    // Makes the meshes of the primitives the walk has met, several at once,
    // failing as the first of them in walk order would: a primitive's failure
    // comes before any the walk meets after it. Each new mesh is committed by
    // the task that read it, while its vertices are in cache.
    void readPending() {
        readPrimitives(pending_, &target_.assets);
        pending_.clear();
    }

    // After the walk failed: the failures of the primitives met before it,
    // which come first. Their meshes are made as readPending makes them (a
    // failed allocation is one of those failures) but not committed.
    void checkPending() { readPrimitives(pending_, nullptr); }

    // Places the primitives in walk order.
    void place() {
        for (Attachment& p : placements_)
            attachMesh(target_.scene, target_.assets.device(), std::move(p.mesh), p.world, std::move(p.model),
                       std::move(p.occurrence), p.castShadow, p.receiveShadow);
    }

    // After a failure: no cache entry may keep a mesh without its scene, so
    // every mesh this walk made goes, committed or not.
    void forgetNewMeshes() {
        for (const std::string& key : newKeys_) target_.primitiveCache.erase(key);
    }

private:

    // The primitive's glTF material (or the default one) under the
    // instance root's overrides of this primitive, in list order.
    std::shared_ptr<const MaterialModel> material(const gltf::Primitive& source, const std::string& occurrence) {
        std::shared_ptr<const MaterialModel> model = target_.assets.defaultModel();
        if (source.material) {
            auto& imported = evaluation_.importedModels[{assetId_, *source.material}];
            if (!imported)
                imported = std::make_shared<const MaterialModel>(importedMaterial(target_.assets, glb_, *source.material));
            model = imported;
        }
        const auto entries = overrides_.find(occurrence);
        if (entries == overrides_.end()) return model;
        Json material = model->material;
        for (const Json* entry : entries->second) {
            const Json& materialId = entry->at("materialId");
            if (!materialId.is_null()) {
                const auto found = evaluation_.materials.find(materialId.get_ref<const std::string&>());
                if (found == evaluation_.materials.end())
                    throw Error("REFERENCE_MISSING", "Material override missing");
                material = *found->second;
            }
            const Json& outline = entry->at("outline");
            if (!outline.is_null()) material["outline"] = outline;
        }
        return std::make_shared<const MaterialModel>(std::move(material));
    }

    // The node's own matrix and its joints', so a skinned mesh made under
    // one joint pose is never reused under another.
    std::string jointPoseDigest(gltf::Index i, const gltf::Skin& skin) const {
        std::string bytes;
        appendBytes(bytes, pose_.nodeMatrices[i]);
        for (gltf::Index joint : skin.joints) appendBytes(bytes, pose_.nodeMatrices.at(joint));
        return sha(bytes);
    }

    const GlbImportTarget& target_;
    GlbEvaluation& evaluation_;
    const AssetData& glb_;
    const gltf::Document& doc_;
    const Json& root_;
    const std::string rootId_, digest_, assetId_;
    const double time_;
    const bool hostAuthority_, castShadow_, receiveShadow_;
    std::unordered_map<std::string_view, std::vector<const Json*>> overrides_;
    GlbPose pose_;
    std::vector<PrimitiveRead> pending_;  // new primitive meshes, or only their checks
    std::vector<std::string> newKeys_;    // cache keys of meshes made by this walk
    // The UV sets of the meshes this walk made, for the walk's later uses of
    // them before they are read.
    std::unordered_map<const Mesh*, UvSets> newUvSets_;
    std::vector<Attachment> placements_;
};

}  // namespace

void importGlbNode(const GlbImportTarget& target, const Json& node, const AssetData& glb, std::size_t gltfNode,
                   double time) {
    InstanceImport instance(target, glb, node, time);
    // The walk's id map entries become records after it, made one after
    // another, whether it ends or fails.
    try {
        try {
            instance.walk(gltfNode, target.scene.worldMatrices.at(node.at("id").get<std::string>()),
                          node.at("visible").get<bool>());
        } catch (...) {
            target.assets.writeMappings();
            instance.checkPending();
            throw;
        }
        target.assets.writeMappings();
        instance.readPending();
        instance.place();
    } catch (...) {
        instance.forgetNewMeshes();
        throw;
    }
}

}  // namespace vr

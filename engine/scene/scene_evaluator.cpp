#include "engine/scene/scene.h"

#include "core/error.h"
#include "core/scene_rules.h"
#include "engine/scene/glb_node.h"
#include "engine/scene/instances.h"
#include "engine/scene/lights.h"
#include "engine/scene/native_motion.h"
#include "engine/scene/tracks.h"
#include "engine/scene/world_matrices.h"

#include <cctype>
#include <limits>
#include <optional>

namespace vr {
namespace {
using Json = nlohmann::json;

// The material models of one evaluation: one shared model per distinct
// material, made on first use.
class MaterialModels {
public:
    MaterialModels(const Json& materials, std::shared_ptr<const MaterialModel> fallback)
        : materials_(materials), fallback_(std::move(fallback)), models_(materials.size()) {}

    // The default material, replaced by every override of this occurrence
    // that names a material of the scene; the last such override wins.
    std::shared_ptr<const MaterialModel> forGroup(const Json& overrides, const std::string& occurrenceId) {
        std::shared_ptr<const MaterialModel> model = fallback_;
        for (const Json& entry : overrides) {
            const Json& materialId = entry.at("materialId");
            if (materialId.is_null() || entry.at("primitiveOccurrenceId") != occurrenceId) continue;
            for (std::size_t m = 0; m < materials_.size(); ++m)
                if (materials_[m].at("id") == materialId) {
                    if (!models_[m]) models_[m] = std::make_shared<const MaterialModel>(materials_[m]);
                    model = models_[m];
                    break;
                }
        }
        return model;
    }

private:
    const Json& materials_;
    std::shared_ptr<const MaterialModel> fallback_;
    std::vector<std::shared_ptr<const MaterialModel>> models_;
};

// The glTF node index of a GLB node's `sourceNode`: the seven characters
// of "/nodes/" skipped unread, then a decimal integer with optional leading
// space and sign, read up to the first other character.
std::size_t gltfNodeIndex(const Json& sourceNode, std::size_t nodeCount) {
    auto bad = [] { return Error("REFERENCE_MISSING", "Bad GLB node pointer"); };
    if (!sourceNode.is_string()) throw bad();
    const std::string& text = sourceNode.get_ref<const std::string&>();
    if (text.size() < 7) throw bad();
    std::size_t at = 7;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at == text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) throw bad();
    std::size_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        value = value > nodeCount ? value : value * 10 + static_cast<std::size_t>(text[at] - '0');  // saturates
    if ((negative && value != 0) || value >= nodeCount) throw Error("REFERENCE_MISSING", "GLB node missing");
    return value;
}

}  // namespace

SceneEvaluator::SceneEvaluator(Assets& assets)
    : assets_(assets), baseIndex_(indexScene(assets.scene(), assets.nativeMeshes())) {}

SceneEvaluator::~SceneEvaluator() {
    current_.topScene.reset();
    current_.instances.clear();
    primitiveCache_.clear();
}

const EvaluatedScene& SceneEvaluator::evaluate(double time, const Json* state) {
    // 1. Nothing of the previous evaluation survives but its caches.
    current_.topScene.reset();
    current_.instances.clear();
    current_.lights.clear();
    current_.worldMatrices.clear();

    // 2. The base scene was checked with the assets and never changes.
    const Json& copy = state ? *state : assets_.scene();
    SceneIndex stateIndex;
    if (state) {
        validateScene(*state);
        stateIndex = indexScene(*state, assets_.nativeMeshes());
    }
    const SceneIndex& index = state ? stateIndex : baseIndex_;

    // 3, 4. Tracks laid over the scene, read in place, then world matrices.
    computeWorldMatrices(index, evaluateTracks(index, time), current_.worldMatrices);

    // 5.
    assets_.decodeSceneImages();

    // 6. An engine that traces no ray places no instance.
    const bool placing = assets_.meshUse() == MeshUse::rayTracing;
    if (placing) current_.topScene = newEmbreeScene(assets_.device());

    // 7. Meshes placed by the nodes, in array order.
    const Json& nodes = copy.at("nodes");
    MaterialModels models(copy.at("materials"), assets_.defaultModel());
    std::optional<GlbEvaluation> glbEvaluation;  // made for the first GLB instance root
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Json& node = nodes[i];
        const Json& assetId = node.at("assetId");
        if (assetId.is_null()) continue;
        const std::string& id = assetId.get_ref<const std::string&>();

        if (auto native = assets_.nativeMeshes().find(id); native != assets_.nativeMeshes().end()) {
            if (node.at("sourceNode") != "/mesh") throw Error("REFERENCE_MISSING", "Invalid native mesh pointer");
            if (!node.at("visible").get<bool>()) continue;
            if (NativeMotion* motion = assets_.nativeMotion(id))
                updateNativeMotion(assets_, native->second, *motion, time,
                                   copy.at("timelineOriginSeconds").get<double>());
            if (!placing) continue;
            const glm::mat4& world = current_.worldMatrices.at(node.at("id").get<std::string>());
            const Json& overrides = node.at("materialOverrides");
            const bool castShadow = node.at("castShadow").get<bool>();
            const bool receiveShadow = node.at("receiveShadow").get<bool>();
            const std::vector<std::string>& occurrenceIds = index.groupOccurrenceIds[i];
            for (std::size_t g = 0; g < native->second.size(); ++g)
                attachMesh(current_, assets_.device(), native->second[g], world,
                           models.forGroup(overrides, occurrenceIds[g]), occurrenceIds[g], castShadow, receiveShadow);
            continue;
        }

        auto glb = assets_.glbAssets().find(id);
        if (glb == assets_.glbAssets().end()) throw Error("REFERENCE_MISSING", "GLB asset not loaded");
        const std::size_t gltfNode = gltfNodeIndex(node.at("sourceNode"), glb->second->data.nodes.size());
        if (!glbEvaluation) glbEvaluation.emplace(copy);
        importGlbNode({assets_, primitiveCache_, current_, *glbEvaluation}, node, *glb->second, gltfNode, time);
    }

    // 8.
    current_.lights = evaluateLights(copy, current_.worldMatrices);

    // 9. Errors of every Embree call of the evaluation surface here.
    if (placing) {
        rtcCommitScene(current_.topScene.get());
        if (embreeFailed(assets_.device())) throw Error("INTERNAL_ERROR", "Embree scene build failed");
    }

    // 10. Primitive meshes no instance of this evaluation placed.
    prunePrimitiveCache(primitiveCache_);
    return current_;
}

}  // namespace vr

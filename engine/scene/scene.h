#pragma once

// What one evaluation of a package's scene at one time makes: the meshes
// placed in the world as instances of a top-level Embree scene, the lights
// and the node world matrices.

#include "engine/accel/embree.h"
#include "engine/assets/assets.h"
#include "engine/scene/primitive_cache.h"
#include "engine/scene/scene_index.h"
#include "engine/scene/transform.h"

#include <nlohmann/json.hpp>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vr {

// Node id (or node occurrence id of an imported glTF node) to world matrix.
using WorldMatrices = std::unordered_map<std::string, glm::mat4>;

// A mesh placed in the world; its index in the evaluation's `instances` is
// its geometry id in the top-level scene.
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

// The scene at one time, as one evaluation leaves it.
struct EvaluatedScene {
    EmbreeScene topScene;
    std::vector<Instance> instances;
    std::vector<LightData> lights;
    WorldMatrices worldMatrices;
};

// Evaluates the scene of one package at one time after another. Used by one
// thread at a time; while no evaluation runs, any number of threads may read
// what the last one made.
class SceneEvaluator {
public:
    explicit SceneEvaluator(Assets& assets);
    ~SceneEvaluator();
    SceneEvaluator(const SceneEvaluator&) = delete;
    SceneEvaluator& operator=(const SceneEvaluator&) = delete;

    // Evaluates the scene at `time`, or the evaluated scene `state` when
    // given, in place of the previous evaluation; only the caches and what
    // the assets keep survive it. A failure leaves the evaluation unusable
    // until the next one succeeds.
    const EvaluatedScene& evaluate(double time, const nlohmann::json* state = nullptr);

    const EvaluatedScene& current() const { return current_; }
    const PrimitiveCache& primitiveCache() const { return primitiveCache_; }

private:
    Assets& assets_;
    SceneIndex baseIndex_;  // of the base scene, which never changes
    PrimitiveCache primitiveCache_;
    EvaluatedScene current_;
};

}  // namespace vr

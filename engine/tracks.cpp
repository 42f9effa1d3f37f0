/*
 * Evaluates the scene's animation tracks at one time into per-node optional translation, rotation
 * and scale. Each track picks the keys around the time, blends them if linear, and writes its
 * value at the target node's position; channels without a track stay unset. When two tracks drive
 * the same channel of a node, the later one wins.
 */
#include "engine/tracks.h"

#include "core/error.h"
#include "engine/transform.h"

#include <algorithm>
#include <cmath>

namespace vr {
namespace {
using Json = nlohmann::json;

glm::quat slerp(glm::quat a, glm::quat b, float u) {
    float d = glm::dot(a, b);
    // q and -q are the same rotation; flipping one takes the shorter arc.
    if (d < 0) {
        b = -b;
        d = -d;
    }
    glm::quat q;
    // Nearly equal rotations make sin(theta) vanish, so they are blended linearly instead of
    // divided by it.
    if (d > 1 - 0x1p-23f) {
        q = (1 - u) * a + u * b;
    } else {
        const float theta = std::acos(d);
        q = (std::sin((1 - u) * theta) * a + std::sin(u * theta) * b) / std::sin(theta);
    }
    const float length = glm::length(q);
    return length > 0 ? q / length : glm::quat(1, 0, 0, 0);
}

glm::vec3 blend(const glm::vec3& a, const glm::vec3& b, float u) {
    return (1 - u) * a + u * b;
}

}  // namespace

std::vector<TrackedTrs> evaluateTracks(const Json& scene, const SceneIndex& index, double time) {
    std::vector<TrackedTrs> tracked(index.nodesInIdOrder.size());
    const Json& nodes = scene.at("nodes");
    for (const Json& track : scene.at("tracks")) {
        const Json& keys = track.at("keys");
        const Json& channel = track.at("channel");
        const bool rotation = channel == "rotation";
        if (rotation)
            for (const Json& key : keys)
                if (key.at("value").size() != 4)
                    throw Error("SCHEMA_INVALID", "Rotation track needs four numbers");

        const std::size_t n = keys.size();
        // Finds the last key at or before the time; keys must be in time order and at least one
        // must exist. With keys at 0, 1 and 3 s, time 2 gives j = 1, q = 2 and u = 0.5. Before the
        // first key u clamps to 0; from the last key on q equals j, which holds its value.
        std::size_t j = 0;
        while (j + 1 < n && time >= keys[j + 1].at("timeSeconds").get<double>()) ++j;
        const std::size_t q = std::min(j + 1, n - 1);
        const Json& a = keys[j].at("value");
        const bool interpolate = track.at("interpolation") == "linear" && q != j;
        float u = 0;
        if (interpolate) {
            const double tj = keys[j].at("timeSeconds").get<double>();
            const double tq = keys[q].at("timeSeconds").get<double>();
            // Clamped before the conversion: far outside [0, 1] it has no float.
            u = static_cast<float>(std::clamp((time - tj) / (tq - tj), 0.0, 1.0));
        }

        auto target = index.nodeById.find(track.at("targetNodeId").get_ref<const std::string&>());
        TrackedTrs* node = nullptr;
        // A track with an unknown target still has its values read, but stores nothing.
        if (target != index.nodeById.end()) node = &tracked[target->second];

        if (rotation) {
            glm::quat value = quaternion(a);
            if (interpolate) value = slerp(value, quaternion(keys[q].at("value")), u);
            if (node) node->rotation = value;
        } else {
            glm::vec3 value = vec3(a);
            if (interpolate) value = blend(value, vec3(keys[q].at("value")), u);
            if (node) (channel == "translation" ? node->translation : node->scale) = value;
        }
        if (node && nodes[target->second].at("transformAuthority") != "nativeTRS")
            throw Error("ANIMATION_CHANNEL_CONFLICT", "Host/native channel conflict");
    }
    return tracked;
}

}  // namespace vr

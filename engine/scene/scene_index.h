#pragma once

#include "engine/assets/assets.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vr {

// A node's members that its world matrix needs, looked up once.
struct IndexedNode {
    std::string_view id;
    const nlohmann::json* translation = nullptr;  // null members of host-owned nodes stay null
    const nlohmann::json* rotation = nullptr;
    const nlohmann::json* scale = nullptr;
    const nlohmann::json* worldMatrix = nullptr;
    bool hostOwned = false;  // "hostWorldMatrix": the matrix as given, no parent
    bool nativeTrs = false;  // "nativeTRS": multiplied by its parent's world matrix
    std::optional<std::size_t> parent;  // the node it is multiplied by
};

enum class TrackChannel { translation, rotation, scale };

// A track's members, looked up once; key values are read when evaluated.
struct IndexedTrack {
    const nlohmann::json* keys = nullptr;
    std::vector<double> times;  // each key's timeSeconds
    std::optional<std::size_t> target;  // the node of targetNodeId
    TrackChannel channel = TrackChannel::translation;
    bool linear = false;
    bool shortRotationKey = false;  // a rotation key with three numbers
};

// What an evaluation needs to know about one scene document that never
// changes while the document does not: nodes by id, the nodes in byte order
// of id, their transform members, the tracks, and the occurrence ids of
// every native mesh node's groups. Views and pointers into the document.
struct SceneIndex {
    std::unordered_map<std::string_view, std::size_t> nodeById;
    std::vector<std::size_t> nodesInIdOrder;
    std::vector<IndexedNode> nodes;
    std::vector<IndexedTrack> tracks;
    std::vector<std::vector<std::string>> groupOccurrenceIds;  // per node; empty unless native
};

// The index of a scene that passed the scene rules.
SceneIndex indexScene(const nlohmann::json& scene,
                      const std::map<std::string, std::vector<std::shared_ptr<Mesh>>>& nativeMeshes);

}  // namespace vr

/*
 * Gathers from a scene document what evaluating it asks for, so that sampling tracks and building
 * world matrices need no lookups by id. Nodes are indexed first, then parents, the id order and
 * the tracks, because parents and track targets are resolved through nodeById. The pointers and
 * string views reach into the document, which must outlive the index unchanged.
 */
#include "engine/scene/scene_index.h"

#include "core/occurrence_id.h"

#include <algorithm>

namespace vr {
namespace {
using Json = nlohmann::json;

IndexedTrack indexTrack(const Json& track, const SceneIndex& index) {
    IndexedTrack indexed;
    indexed.keys = &track.at("keys");
    const Json& channel = track.at("channel");
    // A channel name other than these two counts as translation.
    indexed.channel = channel == "rotation" ? TrackChannel::rotation
                      : channel == "scale"  ? TrackChannel::scale
                                            : TrackChannel::translation;
    indexed.linear = track.at("interpolation") == "linear";
    for (const Json& key : *indexed.keys) {
        indexed.times.push_back(key.at("timeSeconds").get<double>());
        // Only noted here: evaluateTracks throws when it reaches the track, so building the index
        // does not fail on it.
        if (indexed.channel == TrackChannel::rotation && key.at("value").size() != 4) indexed.shortRotationKey = true;
    }
    auto target = index.nodeById.find(track.at("targetNodeId").get_ref<const std::string&>());
    // An unknown target id leaves `target` empty; evaluateTracks still samples such a track but
    // stores its value nowhere.
    if (target != index.nodeById.end()) indexed.target = target->second;
    return indexed;
}

}  // namespace

SceneIndex indexScene(const Json& scene,
                      const std::map<std::string, std::vector<std::shared_ptr<Mesh>>>& nativeMeshes) {
    const Json& nodes = scene.at("nodes");
    SceneIndex index;
    index.nodeById.reserve(nodes.size());
    index.nodes.resize(nodes.size());
    index.groupOccurrenceIds.resize(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Json& node = nodes[i];
        IndexedNode& indexed = index.nodes[i];
        const auto& id = node.at("id").get_ref<const std::string&>();
        indexed.id = id;
        index.nodeById.emplace(id, i);  // the scene rules keep node ids unique
        const Json& authority = node.at("transformAuthority");
        indexed.hostOwned = authority == "hostWorldMatrix";
        indexed.nativeTrs = authority == "nativeTRS";
        indexed.translation = &node.at("translation");
        indexed.rotation = &node.at("rotation");
        indexed.scale = &node.at("scale");
        indexed.worldMatrix = &node.at("worldMatrix");

        const Json& assetId = node.at("assetId");
        if (!assetId.is_string()) continue;
        auto native = nativeMeshes.find(assetId.get_ref<const std::string&>());
        if (native == nativeMeshes.end()) continue;
        // Entry g belongs to mesh g, and evaluate pairs them by that position; two meshes give the
        // paths /groups/0 and /groups/1.
        for (std::size_t g = 0; g < native->second.size(); ++g)
            index.groupOccurrenceIds[i].push_back(primitiveId(id, "/groups/" + std::to_string(g)));
    }
    // Parents are named by id, so they are found once every node is known.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Json& parentId = nodes[i].at("parentId");
        // Other nodes get no parent even when they name one. An id that is not in nodeById makes
        // at() throw.
        if (index.nodes[i].nativeTrs && !parentId.is_null())
            index.nodes[i].parent = index.nodeById.at(parentId.get_ref<const std::string&>());
    }

    index.nodesInIdOrder.resize(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) index.nodesInIdOrder[i] = i;
    // Sorts indices and leaves the nodes in place, since parents, targets and group ids refer to
    // nodes by array position.
    std::sort(index.nodesInIdOrder.begin(), index.nodesInIdOrder.end(),
              [&](std::size_t a, std::size_t b) { return index.nodes[a].id < index.nodes[b].id; });

    for (const Json& track : scene.at("tracks")) index.tracks.push_back(indexTrack(track, index));
    return index;
}

}  // namespace vr

/*
 * Turns the scene's node array into lookup tables. One pass fills the id map, the order list and
 * the group ids; the sort then rearranges only the order list. A node's array position is its
 * number: the id map and the order list hold it, the group lists are indexed by it.
 */
#include "engine/engine.h"

#include "core/occurrence_id.h"

#include <algorithm>

namespace vr {

SceneIndex indexScene(const nlohmann::json& scene,
                      const std::map<std::string, std::vector<std::shared_ptr<Mesh>>>& nativeMeshes) {
    const nlohmann::json& nodes = scene.at("nodes");
    SceneIndex index;
    index.nodeById.reserve(nodes.size());
    index.nodesInIdOrder.resize(nodes.size());
    index.groupOccurrenceIds.resize(nodes.size());
    // Views into the scene's own strings, so the sort compares ids without copying them.
    std::vector<std::string_view> ids(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& id = nodes[i].at("id").get_ref<const std::string&>();
        ids[i] = id;
        index.nodeById.emplace(id, i);  // the scene rules keep node ids unique
        index.nodesInIdOrder[i] = i;

        const nlohmann::json& assetId = nodes[i].at("assetId");
        // Nodes without a string asset id or native meshes keep an empty group list.
        if (!assetId.is_string()) continue;
        auto native = nativeMeshes.find(assetId.get_ref<const std::string&>());
        if (native == nativeMeshes.end()) continue;
        for (std::size_t g = 0; g < native->second.size(); ++g)
            index.groupOccurrenceIds[i].push_back(primitiveId(id, "/groups/" + std::to_string(g)));
    }
    std::sort(index.nodesInIdOrder.begin(), index.nodesInIdOrder.end(),
              [&](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
    return index;
}

}  // namespace vr

#pragma once

#include "engine/assets/assets.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vr {

// The most a small file may make one evaluation (cache hits excluded):
// vertex reads (vertices times one plus the morph targets) and triangles.
inline constexpr std::uint64_t geometryReadBudget = std::uint64_t{1} << 25;
inline constexpr std::uint64_t geometryTriangleBudget = std::uint64_t{1} << 25;

// The texture coordinate sets a primitive's mesh has; a mesh without
// vertices has none.
struct UvSets {
    bool uv0 = false;
    bool uv1 = false;
};

// What the GLB instances of one evaluation share: the evaluated scene's
// host states, materials and clips, each indexed once (the last entry of an
// id wins, as a scan to the end would find), the geometry budget, the
// glTF materials already converted and the primitives already checked.
struct GlbEvaluation {
    explicit GlbEvaluation(const nlohmann::json& scene);

    std::unordered_map<std::string_view, const nlohmann::json*> nodeStates;  // by nodeOccurrenceId
    std::unordered_map<std::string_view, const nlohmann::json*> materials;   // by id
    std::unordered_map<std::string_view, std::vector<const nlohmann::json*>> clips;  // by instanceRootId, in order
    std::uint64_t vertexReads = 0;
    std::uint64_t triangles = 0;
    // Per asset id and glTF material index: the imported record and its model.
    std::map<std::pair<std::string, std::size_t>, std::shared_ptr<const MaterialModel>> importedModels;
    // By primitive cache key, the primitives checked without a mesh when the
    // engine makes none.
    std::unordered_map<std::string, UvSets> checkedPrimitives;
};

}  // namespace vr

/*
 * Combines each node's own transform, with track values laid over it, and its parent's world
 * matrix. The walk remembers finished matrices, so nodes can be asked for in id order although
 * parents may sort after their children.
 */
#include "engine/scene/world_matrices.h"

#include "core/error.h"
#include "core/matrix.h"
#include "engine/scene/transform.h"

namespace vr {
namespace {

class WorldMatrixWalk {
public:
    WorldMatrixWalk(const SceneIndex& index, const std::vector<TrackedTrs>& tracked)
        : nodes_(index.nodes), tracked_(tracked), world_(nodes_.size()), known_(nodes_.size(), false) {}

    // Climbs to the first ancestor already known (or a chain's top), then
    // multiplies back down: the same products in the same order as a
    // recursion through the parents, without its stack depth.
    const glm::mat4& of(std::size_t node) {
        chain_.clear();
        // If C's parent is B and B's parent A is known, the chain holds C, B and the loop below
        // computes B, then C. For a known node it stays empty.
        for (std::optional<std::size_t> at = node; at && !known_[*at]; at = nodes_[*at].parent)
            chain_.push_back(*at);
        for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
            const IndexedNode& n = nodes_[*it];
            glm::mat4 m = local(*it);
            if (n.parent) m = world_[*n.parent] * m;
            // Thrown before the matrix is stored, so descendants never multiply by a nonfinite
            // one.
            if (!finiteMatrix(m)) throw Error("MATRIX_INVALID", "Nonfinite matrix");
            world_[*it] = m;
            known_[*it] = true;
        }
        return world_[node];
    }

private:
    glm::mat4 local(std::size_t node) const {
        const IndexedNode& n = nodes_[node];
        // Track values are not looked at here; evaluateTracks already rejects a track that targets
        // such a node.
        if (n.hostOwned) return matrix(*n.worldMatrix);
        const TrackedTrs& t = tracked_[node];
        return trs(t.translation ? *t.translation : vec3(*n.translation),
                   t.rotation ? *t.rotation : quaternion(*n.rotation), t.scale ? *t.scale : vec3(*n.scale));
    }

    const std::vector<IndexedNode>& nodes_;
    const std::vector<TrackedTrs>& tracked_;
    std::vector<glm::mat4> world_;
    std::vector<bool> known_;
    std::vector<std::size_t> chain_;
};

}  // namespace

void computeWorldMatrices(const SceneIndex& index, const std::vector<TrackedTrs>& tracked, WorldMatrices& out) {
    WorldMatrixWalk world(index, tracked);
    out.reserve(out.size() + index.nodes.size());
    // Id order also settles which node's failure is thrown when several would fail.
    for (std::size_t node : index.nodesInIdOrder) out.emplace(index.nodes[node].id, world.of(node));
}

}  // namespace vr

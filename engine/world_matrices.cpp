/*
 * Computes world matrices on demand and remembers them, so shared ancestors are multiplied once.
 * The outer loop asks for nodes in id order, which need not put parents first; each request
 * therefore resolves its missing ancestors before the node itself.
 */
#include "engine/world_matrices.h"

#include "core/error.h"
#include "core/matrix.h"
#include "engine/transform.h"

namespace vr {
namespace {
using Json = nlohmann::json;

// Holds references to the scene nodes, index and tracked values, which must outlive it.
class WorldMatrices {
public:
    WorldMatrices(const Json& nodes, const SceneIndex& index, const std::vector<TrackedTrs>& tracked)
        : nodes_(nodes), index_(index), tracked_(tracked), world_(nodes.size()), known_(nodes.size(), false) {}

    // Climbs to the first ancestor already known (or a chain's top), then
    // multiplies back down: the same products in the same order as a
    // recursion through the parents, without its stack depth.
    const glm::mat4& of(std::size_t node) {
        chain_.clear();
        // For a chain A > B > C with nothing known, asking for C collects C, B, A and then
        // computes A, B, C. A later request for B finds it known and skips both loops. Parent
        // links must not form a cycle, since nodes become known only on the way down.
        for (std::size_t at = node; !known_[at];) {
            chain_.push_back(at);
            const std::size_t* parent = parentOf(at);
            if (!parent) break;
            at = *parent;
        }
        for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
            const std::size_t at = *it;
            const std::size_t* parent = parentOf(at);
            glm::mat4 m = local(at);
            if (parent) m = world_[*parent] * m;
            // Checked before storing, so no child is multiplied by a nonfinite parent.
            if (!finiteMatrix(m)) throw Error("MATRIX_INVALID", "Nonfinite matrix");
            world_[at] = m;
            known_[at] = true;
        }
        return world_[node];
    }

private:
    bool hostOwned(std::size_t node) const { return nodes_[node].at("transformAuthority") == "hostWorldMatrix"; }

    // The node whose world matrix this node's is multiplied by, if any.
    const std::size_t* parentOf(std::size_t node) const {
        const Json& n = nodes_[node];
        const Json& parentId = n.at("parentId");
        // Only a nativeTRS node inherits from its parent; any other authority ends the chain even
        // when a parent id is given.
        if (parentId.is_null() || n.at("transformAuthority") != "nativeTRS") return nullptr;
        return &index_.nodeById.at(parentId.get_ref<const std::string&>());
    }

    glm::mat4 local(std::size_t node) const {
        const Json& n = nodes_[node];
        if (hostOwned(node)) return matrix(n.at("worldMatrix"));
        const TrackedTrs& t = tracked_[node];
        // Each channel falls back on its own: a node with only a rotation track keeps the scene's
        // translation and scale.
        const glm::vec3 translation = t.translation ? *t.translation : vec3(n.at("translation"));
        const glm::vec3 scale = t.scale ? *t.scale : vec3(n.at("scale"));
        const glm::quat rotation = t.rotation ? *t.rotation : quaternion(n.at("rotation"));
        return trs(translation, rotation, scale);
    }

    const Json& nodes_;
    const SceneIndex& index_;
    const std::vector<TrackedTrs>& tracked_;
    std::vector<glm::mat4> world_;
    std::vector<bool> known_;
    std::vector<std::size_t> chain_;
};

}  // namespace

void computeWorldMatrices(const Json& scene, const SceneIndex& index, const std::vector<TrackedTrs>& tracked,
                          std::map<std::string, glm::mat4>& out) {
    const Json& nodes = scene.at("nodes");
    WorldMatrices world(nodes, index, tracked);
    // Ids arrive in ascending order, so the end of an initially empty map is the right hint for
    // each insertion. An id already in `out` would keep its old matrix.
    for (std::size_t node : index.nodesInIdOrder)
        out.emplace_hint(out.end(), nodes[node].at("id").get<std::string>(), world.of(node));
}

}  // namespace vr

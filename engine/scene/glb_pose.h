#pragma once

#include "engine/gltf/gltf.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vr {

// The pose of one GLB instance root at one time, indexed by glTF node.
struct GlbPose {
    std::vector<glm::vec3> translations;
    std::vector<glm::quat> rotations;
    std::vector<glm::vec3> scales;
    std::vector<std::vector<float>> weights;  // morph target weights
    std::vector<glm::mat4> nodeMatrices;      // glTF-local world matrices
    std::unordered_set<std::uint64_t> animatedChannels;  // node and path already written under this root
};

// The most animation keys one instance root may scan in one evaluation, so a
// small file cannot ask for unbounded work.
inline constexpr std::uint64_t animationKeyBudget = std::uint64_t{1} << 24;

// Every node's own translation, rotation, scale and morph weights (its own,
// else its mesh's); no matrices yet.
GlbPose restPose(const gltf::Document& doc);

// Plays the scene's clips of `root` (those listed in `clips`, in scene order)
// at scene time `time` into the pose. Fails as an evaluation does:
// "Native clip with host world state", "Animation missing", "Clip interval",
// "Multiple animation channels", the accessor reads, the key budget.
void applyClips(GlbPose& pose, const gltf::Document& doc, const nlohmann::json& root,
                const std::vector<const nlohmann::json*>& clips, double time);

// Node `i`'s own matrix when it has one (animation does not move it), else
// the TRS of its pose.
glm::mat4 localMatrix(const gltf::Document& doc, const GlbPose& pose, gltf::Index i);

// Fills `nodeMatrices`: a node's own matrix, else its pose's TRS, times its
// ancestors'. Each node's product is made once; the hierarchy is acyclic.
void computeNodeMatrices(GlbPose& pose, const gltf::Document& doc);

// A glTF quaternion, stored (x, y, z, w), as glm's (whose constructor takes w first).
inline glm::quat quaternion(const std::array<float, 4>& xyzw) {
    return glm::quat(xyzw[3], xyzw[0], xyzw[1], xyzw[2]);
}

}  // namespace vr

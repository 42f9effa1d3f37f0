/*
 * Builds the pose of a glTF document's nodes at one scene time. restPose fills per-node arrays
 * from the document, applyClips overwrites the animated entries, and computeNodeMatrices
 * multiplies local matrices down the hierarchy. The order matters, because each step works on what
 * the one before left in GlbPose: matrices computed before the clips would show the rest pose. For
 * each channel, clipTime gives the time inside the animation, and ChannelSampler finds the keys
 * around it and blends their values.
 */
#include "engine/scene/glb_pose.h"

#include "core/error.h"
#include "engine/scene/clip_timing.h"
#include "engine/scene/transform.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace vr {
namespace {

using Json = nlohmann::json;

// The animation index after the twelve characters of "/animations/", read
// like strtol. A pointer without one is a general failure, not a contract error.
long long animationIndex(const std::string& pointer) {
    // Keeps the offset below within the string. Exactly twelve characters leave an empty text,
    // which the end == digits test rejects.
    if (pointer.size() < 12) throw std::invalid_argument("Animation pointer too short: " + pointer);
    const char* digits = pointer.c_str() + 12;
    char* end = nullptr;
    errno = 0;
    // A number too large for the type saturates at its limit and then fails the range check in
    // applyClips, as a negative one does.
    const long long index = std::strtoll(digits, &end, 10);
    if (end == digits) throw std::invalid_argument("Animation pointer without index: " + pointer);
    return index;
}

// Packs node and path into one set key: node 3 with path value 2 gives 26. Keys stay distinct as
// long as path values are below 8.
std::uint64_t channelKey(gltf::Index node, gltf::TargetPath path) {
    return static_cast<std::uint64_t>(node) * 8 + static_cast<std::uint64_t>(path);
}

Interpolation interpolationOf(gltf::Interpolation mode) {
    switch (mode) {
        case gltf::Interpolation::Step: return Interpolation::step;
        case gltf::Interpolation::CubicSpline: return Interpolation::cubicSpline;
        case gltf::Interpolation::Linear: break;
    }
    return Interpolation::linear;
}

// One channel's sampler read at clip time: components of its output elements.
class ChannelSampler {
public:
    // Holds references into the document, which must outlive the sampler.
    ChannelSampler(const gltf::Document& doc, const gltf::AnimationSampler& sampler, std::size_t targets)
        : input_(doc.accessors.at(sampler.input)),
          output_(doc.accessors.at(sampler.output)),
          mode_(interpolationOf(sampler.interpolation)),
          targets_(targets) {}

    // The walk stops at the first key time past tau, so the key count that applyChannel charges to
    // the budget is its upper bound.
    KeyPosition keys(double tau) const {
        return findKeys(input_.count, tau, [&](std::uint64_t i) {
            float t;
            gltf::readFloats(input_, i, &t, 1);
            return t;
        });
    }

    // Component `c` of key `key`, `part` 0 in-tangent, 1 value, 2 out-tangent.
    float value(std::size_t key, std::size_t part, std::size_t c) const {
        // A cubic spline stores three elements per key, so the value of key 2 is element 3 * 2 + 1
        // = 7. Other modes store one, and `part` has no effect.
        const std::uint64_t element = mode_ == Interpolation::cubicSpline ? 3 * key + part : key;
        // Weights are stored as single floats, one per morph target within each element: with 4
        // targets, component 1 of element 2 is float 2 * 4 + 1 = 9.
        if (targets_ > 0) {
            float v;
            gltf::readFloats(output_, element * targets_ + c, &v, 1);
            return v;
        }
        // Sized for a rotation; translation and scale channels ask only for components 0 to 2.
        float v[4];
        gltf::readFloats(output_, element, v, 4);
        return v[c];
    }

    float component(const KeyPosition& at, std::size_t c) const {
        // Before the first key u is clamped to 0, and once the last key is reached q equals j and
        // u stays 0. Every mode then gives v0, so the animation holds its end values.
        const float v0 = value(at.j, 1, c), v1 = value(at.q, 1, c);
        if (mode_ != Interpolation::cubicSpline) return interpolate(mode_, at, v0, v1, 0, 0);
        return interpolate(mode_, at, v0, v1, value(at.j, 2, c), value(at.q, 0, c));
    }

    Interpolation mode() const { return mode_; }
    std::uint64_t keyCount() const { return input_.count; }

private:
    const gltf::Accessor& input_;
    const gltf::Accessor& output_;
    Interpolation mode_;
    std::size_t targets_;  // morph targets of a weights channel, else 0
};

std::size_t morphTargets(const gltf::Document& doc, const gltf::Node& node) {
    if (!node.mesh) return 0;
    const gltf::Mesh& mesh = doc.meshes.at(*node.mesh);
    // glTF requires the same number of targets in all primitives of a mesh, so the first one
    // speaks for the rest.
    return mesh.primitives.empty() ? 0 : mesh.primitives.front().targets.size();
}

void applyChannel(GlbPose& pose, const gltf::Document& doc, const gltf::Animation& animation,
                  const gltf::AnimationChannel& channel, double tau, std::uint64_t& keysScanned) {
    // Channels glTF lets a reader ignore: no target node, or a path of an extension.
    if (!channel.targetNode || channel.path == gltf::TargetPath::Other) return;
    const gltf::Index n = *channel.targetNode;
    // The set belongs to the pose, so two clips on the same root that drive the same path of a
    // node conflict, just as two channels of one animation do.
    if (!pose.animatedChannels.insert(channelKey(n, channel.path)).second)
        throw Error("ANIMATION_CHANNEL_CONFLICT", "Multiple animation channels");
    const bool weights = channel.path == gltf::TargetPath::Weights;
    const std::size_t targets = weights ? morphTargets(doc, doc.nodes.at(n)) : 0;
    const ChannelSampler sampler(doc, animation.samplers.at(channel.sampler), targets);
    // The caller's counter runs across all clips of the root. It is charged before the key walk,
    // so a sampler over the budget is refused without being scanned.
    keysScanned += sampler.keyCount();
    if (keysScanned > animationKeyBudget)
        throw Error("IMPORT_LIMIT_EXCEEDED", "glTF animation exceeds import budget");
    const KeyPosition at = sampler.keys(tau);

    switch (channel.path) {
        case gltf::TargetPath::Translation:
        case gltf::TargetPath::Scale: {
            glm::vec3 v;
            for (int c = 0; c < 3; ++c) v[c] = sampler.component(at, c);
            (channel.path == gltf::TargetPath::Translation ? pose.translations : pose.scales)[n] = v;
            return;
        }
        case gltf::TargetPath::Weights: {
            std::vector<float> list(targets);
            for (std::size_t c = 0; c < targets; ++c) list[c] = sampler.component(at, c);
            pose.weights[n] = std::move(list);
            return;
        }
        case gltf::TargetPath::Rotation: {
            glm::quat q;
            // Linear rotation keys are blended as whole quaternions along the arc; step and cubic
            // keys go component by component.
            if (sampler.mode() == Interpolation::linear) {
                std::array<float, 4> a, b;
                for (int c = 0; c < 4; ++c) a[c] = sampler.value(at.j, 1, c), b[c] = sampler.value(at.q, 1, c);
                q = slerp(quaternion(a), quaternion(b), at.u);
            } else {
                std::array<float, 4> v;
                for (int c = 0; c < 4; ++c) v[c] = sampler.component(at, c);
                q = quaternion(v);
            }
            // Needed above all after a cubic blend, whose components do not in general form a unit
            // quaternion.
            pose.rotations[n] = unitOrIdentity(q);
            return;
        }
        case gltf::TargetPath::Other: return;
    }
}

}  // namespace

// All arrays are indexed by glTF node index. nodeMatrices is only sized here and gets its values
// in computeNodeMatrices.
GlbPose restPose(const gltf::Document& doc) {
    const std::size_t count = doc.nodes.size();
    GlbPose pose;
    pose.translations.resize(count);
    pose.rotations.resize(count);
    pose.scales.resize(count);
    pose.weights.resize(count);
    pose.nodeMatrices.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const gltf::Node& node = doc.nodes[i];
        pose.translations[i] = {node.translation[0], node.translation[1], node.translation[2]};
        pose.rotations[i] = quaternion(node.rotation);
        pose.scales[i] = {node.scale[0], node.scale[1], node.scale[2]};
        // A node's own weights take precedence over its mesh's defaults; with neither, the list
        // stays empty.
        if (!node.weights.empty())
            pose.weights[i] = node.weights;
        else if (node.mesh)
            pose.weights[i] = doc.meshes.at(*node.mesh).weights;
    }
    return pose;
}

void applyClips(GlbPose& pose, const gltf::Document& doc, const Json& root, const std::vector<const Json*>& clips,
                double time) {
    std::uint64_t keysScanned = 0;
    for (const Json* clip : clips) {
        // Tested per clip, so a root with another authority passes as long as it has no clips.
        if (root.at("transformAuthority") != "nativeTRS")
            throw Error("ANIMATION_CHANNEL_CONFLICT", "Native clip with host world state");
        const long long index = animationIndex(clip->at("sourceAnimation").get<std::string>());
        // A clip names its GLB too: one naming another GLB has no animation on this root.
        if (index < 0 || static_cast<unsigned long long>(index) >= doc.animations.size() ||
            clip->at("assetId") != root.at("assetId"))
            throw Error("REFERENCE_MISSING", "Animation missing");
        const double tau = clipTime(*clip, time);
        const gltf::Animation& animation = doc.animations[static_cast<std::size_t>(index)];
        for (const gltf::AnimationChannel& channel : animation.channels)
            applyChannel(pose, doc, animation, channel, tau, keysScanned);
    }
}

glm::mat4 localMatrix(const gltf::Document& doc, const GlbPose& pose, gltf::Index i) {
    const gltf::Node& node = doc.nodes[i];
    // A node given as a matrix uses it unchanged; its translation, rotation and scale in the pose
    // are not read here.
    if (!node.hasMatrix) return trs(pose.translations[i], pose.rotations[i], pose.scales[i]);
    glm::mat4 m;
    // Both glTF and glm store matrices by column: element 13 lands in m[3][1], the y translation.
    for (int e = 0; e < 16; ++e) m[e / 4][e % 4] = node.matrix[e];
    return m;
}

void computeNodeMatrices(GlbPose& pose, const gltf::Document& doc) {
    const std::size_t count = doc.nodes.size();
    std::vector<bool> done(count, false);
    std::vector<gltf::Index> pending;
    for (gltf::Index start = 0; start < count; ++start) {
        // Climb to the nearest ancestor already done, then come back down.
        for (std::optional<gltf::Index> i = start; i && !done[*i]; i = doc.nodes[*i].parent) pending.push_back(*i);
        // The topmost ancestor was pushed last and is popped first, so a parent's matrix is ready
        // before its child needs it. If node 0 is a child of 1 and 1 of 2, start 0 pushes 0, 1, 2
        // and computes 2, 1, 0; starts 1 and 2 then find nothing to do. This relies on the parent
        // links forming a tree.
        while (!pending.empty()) {
            const gltf::Index i = pending.back();
            pending.pop_back();
            const auto parent = doc.nodes[i].parent;
            pose.nodeMatrices[i] = parent ? pose.nodeMatrices[*parent] * localMatrix(doc, pose, i) : localMatrix(doc, pose, i);
            done[i] = true;
        }
    }
}

}  // namespace vr

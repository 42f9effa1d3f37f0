/*
 * Samples the indexed tracks at one time into optional values per node, which the world matrix
 * walk takes in place of the node's own members.
 */
#include "engine/scene/tracks.h"

#include "core/error.h"
#include "engine/scene/clip_timing.h"
#include "engine/scene/transform.h"

#include <algorithm>
#include <cmath>

namespace vr {
namespace {
using Json = nlohmann::json;

glm::vec3 blend(const glm::vec3& a, const glm::vec3& b, float u) {
    return (1 - u) * a + u * b;
}

}  // namespace

std::vector<TrackedTrs> evaluateTracks(const SceneIndex& index, double time) {
    std::vector<TrackedTrs> tracked(index.nodes.size());
    for (const IndexedTrack& track : index.tracks) {
        if (track.shortRotationKey) throw Error("SCHEMA_INVALID", "Rotation track needs four numbers");

        // The first key whose successor lies after `time`; keys are expected in ascending time.
        const std::vector<double>& t = track.times;
        const std::size_t n = t.size();
        // With keys at 0, 2 and 4, time 3 stops at j = 1, so q = 2 and a linear track gets u =
        // 0.5. Before the first key u clamps to 0, and from the last key on q equals j, so the end
        // values hold.
        std::size_t j = 0;
        while (j + 1 < n && time >= t[j + 1]) ++j;
        const std::size_t q = std::min(j + 1, n - 1);
        const bool interpolate = track.linear && q != j;
        // Clamped before the conversion: far outside [0, 1] it has no float.
        const float u = interpolate ? static_cast<float>(std::clamp((time - t[j]) / (t[q] - t[j]), 0.0, 1.0)) : 0;
        const Json& a = (*track.keys)[j].at("value");
        const Json& b = (*track.keys)[q].at("value");

        // A track without a target is still sampled, so a bad number in the keys it reads still
        // fails.
        TrackedTrs* node = track.target ? &tracked[*track.target] : nullptr;
        if (track.channel == TrackChannel::rotation) {
            glm::quat value = quaternion(a);
            if (interpolate) value = slerp(value, quaternion(b), u);
            if (node) node->rotation = value;
        } else {
            glm::vec3 value = vec3(a);
            if (interpolate) value = blend(value, vec3(b), u);
            if (node) (track.channel == TrackChannel::translation ? node->translation : node->scale) = value;
        }
        // Tested after the values are read, so a bad number is reported ahead of the conflict.
        if (node && !index.nodes[*track.target].nativeTrs)
            throw Error("ANIMATION_CHANNEL_CONFLICT", "Host/native channel conflict");
    }
    return tracked;
}

}  // namespace vr

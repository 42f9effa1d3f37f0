/*
 * Maps scene time to a fractional sample, blends the two neighbouring samples and writes the
 * result into every group mesh. Each mesh drops its Embree scene, has its positions and normals
 * rewritten, and is committed again before the next one starts.
 */
#include "engine/scene/native_motion.h"

#include "core/error.h"
#include "engine/scene/transform.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vr {
namespace {

static_assert(std::endian::native == std::endian::little, "motion data is little-endian float32");

float motionValue(const NativeMotion& motion, std::uint64_t sample, std::uint64_t index) {
    float value;
    // Each sample stores all its positions, then all its normals. With 6 floats per sample, sample
    // 1 and index 7 give float 19, at byte 76.
    std::memcpy(&value, motion.bytes.data() + 4 * (sample * 2 * motion.floatsPerSample + index), 4);
    if (!std::isfinite(value)) throw Error("FRAME_NONFINITE", "Nonfinite native mesh motion value");
    return value;
}

}  // namespace

void updateNativeMotion(Assets& assets, const std::vector<std::shared_ptr<Mesh>>& meshes, NativeMotion& motion,
                        double time, double origin) {
    double frame = (time - origin) * motion.rate;
    // Written as a negated test so that NaN, like any time before the origin, lands on frame 0.
    if (!(frame > 0)) frame = 0;
    frame = std::min(frame, static_cast<double>(motion.samples - 1));
    if (frame == motion.lastFrame) return;

    const auto s0 = static_cast<std::uint64_t>(frame);
    // On the last sample s1 equals s0, which keeps the read inside the data. Frame 2.25 of a
    // longer motion gives s0 = 2, s1 = 3 and w = 0.25.
    const std::uint64_t s1 = std::min(s0 + 1, motion.samples - 1);
    const auto w = static_cast<float>(frame - static_cast<double>(s0));
    const std::uint64_t normals = motion.floatsPerSample;
    auto at = [&](std::uint64_t index) {
        const float p = motionValue(motion, s0, index);
        return w == 0 ? p : std::lerp(p, motionValue(motion, s1, index), w);
    };
    // A failure part way leaves meshes without a scene; the next update redoes them all.
    motion.lastFrame = -1;
    for (std::size_t g = 0; g < meshes.size(); ++g) {
        Mesh& mesh = *meshes[g];
        // The positions are rewritten in place under no Embree scene, then shared again.
        mesh.meshScene.reset();
        const std::vector<std::uint64_t>& sources = motion.sourceIndices[g];
        for (std::size_t v = 0; v < mesh.vertexCount(); ++v) {
            // Mesh vertices look up their source vertex here, so several of them may share one.
            const std::uint64_t x = sources[v];
            glm::vec3 normal;
            for (int a = 0; a < 3; ++a) {
                mesh.positions[v][a] = at(3 * x + a);
                normal[a] = at(3 * x + a + normals);
            }
            mesh.normals[v] = safeNormalize(normal);
        }
        assets.commitMesh(meshes[g]);
    }
    motion.lastFrame = frame;
}

}  // namespace vr

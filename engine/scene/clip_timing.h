#pragma once

#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

namespace vr {

// The time inside a clip's source animation at scene time `time`: the clip's
// interval played at its speed from its start, wrapped ("loop") or held at
// its ends (any other mode). An empty or reversed interval fails "Clip interval".
double clipTime(const nlohmann::json& clip, double time);

// Where a time falls among the key times of a sampler: key j is the last key
// reached walking from the first, q the key after it (or j at the end), u the
// fraction of the way from j to q.
struct KeyPosition {
    std::size_t j = 0, q = 0;
    float u = 0.0f;
    float delta = 0.0f;  // t_q - t_j in float, the tangent scale of cubic splines
};

// The fraction of the way from time t0 to t1 (t1 - t0 in float, the
// division in double), clamped to [0, 1].
float keyFraction(float t0, float t1, double tau);

// Keys are expected in ascending time; the walk is linear from the first key
// so that unordered keys still give one defined answer. `timeOf(i)` reads key
// i's time (it may throw); `count` is the number of keys. With no keys, key 0
// is read, so that an empty sampler fails in its reader.
template <typename TimeOf>
KeyPosition findKeys(std::uint64_t count, double tau, TimeOf&& timeOf) {
    KeyPosition at;
    float t0 = timeOf(0);
    while (at.j + 1 < count) {
        const float next = timeOf(at.j + 1);
        if (!(tau >= static_cast<double>(next))) break;
        ++at.j;
        t0 = next;
    }
    at.q = at.j + 1 < count ? at.j + 1 : at.j;
    if (at.q == at.j) return at;
    const float t1 = timeOf(at.q);
    at.delta = t1 - t0;
    at.u = keyFraction(t0, t1, tau);
    return at;
}

enum class Interpolation { step, linear, cubicSpline };

// One component at a key position: v0, v1 the values of keys j and q; m0 the
// out-tangent of key j and m1 the in-tangent of key q (cubic splines only).
float interpolate(Interpolation mode, const KeyPosition& at, float v0, float v1, float m0, float m1);

// Spherical interpolation of two rotations by u, the second turned to the
// same hemisphere; nearly equal ones blend linearly. The result is unit
// length (the identity for a zero result).
glm::quat slerp(glm::quat a, glm::quat b, float u);

// `q` scaled to unit length; a zero quaternion becomes the identity.
glm::quat unitOrIdentity(const glm::quat& q);

}  // namespace vr

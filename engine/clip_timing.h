#pragma once

#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <span>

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

// Keys are expected in ascending time; the walk is linear from the first key
// so that unordered keys still give one defined answer. `times` is not empty.
KeyPosition findKeys(std::span<const float> times, double tau);

enum class Interpolation { step, linear, cubicSpline };

// One component at a key position: v0, v1 the values of keys j and q; m0 the
// out-tangent of key j and m1 the in-tangent of key q (cubic splines only).
float interpolate(Interpolation mode, const KeyPosition& at, float v0, float v1, float m0, float m1);

}  // namespace vr

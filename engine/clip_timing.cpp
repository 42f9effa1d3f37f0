#include "engine/clip_timing.h"

#include "core/error.h"

#include <algorithm>
#include <cmath>

namespace vr {

double clipTime(const nlohmann::json& clip, double time) {
    const double in = clip["inSeconds"].get<double>(), out = clip["outSeconds"].get<double>();
    if (!(in < out)) throw Error("SCHEMA_INVALID", "Clip interval");
    // With in 1, out 3, start 0 and speed 1, time 5 unwraps to 6: a loop gives 2, any other mode
    // holds 3. A loop at exactly out returns in.
    const double unwrapped = in + clip["speed"].get<double>() * (time - clip["startSeconds"].get<double>());
    if (clip["mode"] == "loop") {
        // fmod keeps the sign of its first argument: adding L once folds
        // times before the interval back into it.
        const double length = out - in;
        const double r = std::fmod(unwrapped - in, length);
        return in + std::fmod(length + r, length);
    }
    return std::clamp(unwrapped, in, out);
}

KeyPosition findKeys(std::span<const float> times, double tau) {
    KeyPosition at;
    const std::size_t count = times.size();
    while (at.j + 1 < count && tau >= static_cast<double>(times[at.j + 1])) ++at.j;
    at.q = std::min(at.j + 1, count - 1);
    if (at.q == at.j) return at;
    at.delta = times[at.q] - times[at.j];
    const double u = (tau - static_cast<double>(times[at.j])) / static_cast<double>(at.delta);
    // Clamped before the conversion, which is undefined beyond the float
    // range; NaN (equal key times) holds key j.
    at.u = u > 0.0 ? static_cast<float>(std::min(u, 1.0)) : 0.0f;
    return at;
}

float interpolate(Interpolation mode, const KeyPosition& at, float v0, float v1, float m0, float m1) {
    const float u = at.u;
    switch (mode) {
        case Interpolation::step: return v0;
        case Interpolation::linear: return (1.0f - u) * v0 + u * v1;
        case Interpolation::cubicSpline: break;
    }
    // Hermite weights: u = 0 gives v0 and u = 1 gives v1 exactly. At u = 0.5 the values weigh 0.5
    // each and the tangents 0.125 and -0.125, scaled by the key distance.
    const float u2 = u * u, u3 = u2 * u;
    const float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f;
    const float h10 = u3 - 2.0f * u2 + u;
    const float h01 = 3.0f * u2 - 2.0f * u3;
    const float h11 = u3 - u2;
    return h00 * v0 + h10 * at.delta * m0 + h01 * v1 + h11 * at.delta * m1;
}

}  // namespace vr

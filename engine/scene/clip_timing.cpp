/*
 * Maps a scene time to a value between two animation keys. clipTime turns the scene time into a
 * time inside the clip's interval, keyFraction places that time between two key times, and
 * interpolate or slerp blends the values of those keys. The functions share no state, so each
 * result depends on the arguments alone.
 */
#include "engine/scene/clip_timing.h"

#include "core/error.h"

#include <algorithm>
#include <cmath>

namespace vr {

double clipTime(const nlohmann::json& clip, double time) {
    const double in = clip.at("inSeconds").get<double>(), out = clip.at("outSeconds").get<double>();
    // Written as a negation so that a NaN bound fails as well.
    if (!(in < out)) throw Error("SCHEMA_INVALID", "Clip interval");
    const double unwrapped = in + clip.at("speed").get<double>() * (time - clip.at("startSeconds").get<double>());
    if (clip.at("mode") == "loop") {
        // fmod keeps the sign of its first argument: adding L once folds
        // times before the interval back into it.
        const double length = out - in;
        // With in 2, out 5 and unwrapped 1, r is -1 and the result is 2 + fmod(2, 3) = 4. The
        // second fmod is needed when r is not negative: unwrapped 5 gives r 0 and must return 2,
        // not 5.
        const double r = std::fmod(unwrapped - in, length);
        return in + std::fmod(length + r, length);
    }
    return std::clamp(unwrapped, in, out);
}

float keyFraction(float t0, float t1, double tau) {
    const double u = (tau - static_cast<double>(t0)) / static_cast<double>(t1 - t0);
    // Clamped before the conversion, which is undefined beyond the float
    // range; NaN (equal key times) holds the first key.
    return u > 0.0 ? static_cast<float>(std::min(u, 1.0)) : 0.0f;
}

float interpolate(Interpolation mode, const KeyPosition& at, float v0, float v1, float m0, float m1) {
    const float u = at.u;
    switch (mode) {
        case Interpolation::step: return v0;
        case Interpolation::linear: return (1.0f - u) * v0 + u * v1;
        case Interpolation::cubicSpline: break;
    }
    // Hermite weights: at u = 0 only h00 is nonzero and at u = 1 only h01, so the curve meets both
    // keys. The tangents are per unit of time, and delta rescales them to u.
    const float u2 = u * u, u3 = u2 * u;
    const float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f;
    const float h10 = u3 - 2.0f * u2 + u;
    const float h01 = 3.0f * u2 - 2.0f * u3;
    const float h11 = u3 - u2;
    return h00 * v0 + h10 * at.delta * m0 + h01 * v1 + h11 * at.delta * m1;
}

glm::quat slerp(glm::quat a, glm::quat b, float u) {
    float d = glm::dot(a, b);
    // q and -q are the same rotation; flipping one makes the blend take the shorter arc.
    if (d < 0.0f) {
        b = -b;
        d = -d;
    }
    glm::quat q;
    // Near d = 1 the division by sin(theta) breaks down, and a d rounded above 1 would make acos
    // return NaN.
    if (d > 0.99999988f) {
        q = (1.0f - u) * a + u * b;
    } else {
        const float theta = std::acos(d);
        q = (std::sin((1.0f - u) * theta) * a + std::sin(u * theta) * b) / std::sin(theta);
    }
    return unitOrIdentity(q);
}

glm::quat unitOrIdentity(const glm::quat& q) {
    const float length = glm::length(q);
    return length > 0.0f ? q / length : glm::quat(1, 0, 0, 0);
}

}  // namespace vr

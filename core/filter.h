#pragma once

#include <cmath>
#include <string_view>

namespace vr {

enum class FilterKind { tent, gaussian, mitchell };

// "tent" and "gaussian" by name; every other name is the Mitchell filter.
inline FilterKind filterKind(std::string_view name) {
    if (name == "tent") return FilterKind::tent;
    if (name == "gaussian") return FilterKind::gaussian;
    return FilterKind::mitchell;
}

// One-axis weight of the pixel reconstruction filter; reaches 0 at the
// radius and is not normalised.
inline float filter(float x, float radius, FilterKind kind) {
    const float a = std::fabs(x);
    switch (kind) {
        case FilterKind::gaussian: {
            if (a >= radius) return 0.0f;
            const float s = radius / 3.0f;
            const float w = std::exp(-a * a / (2.0f * s * s)) - std::exp(-radius * radius / (2.0f * s * s));
            return w > 0.0f ? w : 0.0f;
        }
        case FilterKind::tent: {
            const float w = 1.0f - a / radius;
            return w > 0.0f ? w : 0.0f;
        }
        case FilterKind::mitchell: break;
    }
    // Mitchell-Netravali with B = C = 1/3 over t = 2a / radius.
    const float t = 2.0f * a / radius;
    if (t < 1.0f) return (7.0f * t * t * t - 12.0f * t * t + 16.0f / 3.0f) / 6.0f;
    if (t < 2.0f) return (-(7.0f / 3.0f) * t * t * t + 12.0f * t * t - 20.0f * t + 32.0f / 3.0f) / 6.0f;
    return 0.0f;
}

}  // namespace vr

#pragma once

#include <cmath>
#include <limits>
#include <optional>

namespace vr {

// A double as a finite float, or nothing when it is not finite or beyond the
// float range (converting such a double directly is undefined behaviour).
inline std::optional<float> finiteFloat(double value) {
    if (!(std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max()))) return std::nullopt;
    return static_cast<float>(value);
}

// A double as a float, saturating beyond the float range to an infinity of
// the same sign; compiled render settings use it so that an oversized
// number ends in a clear nonfinite-value error instead of undefined
// behaviour.
inline float saturatingFloat(double value) {
    if (auto f = finiteFloat(value)) return *f;
    return std::isnan(value) ? std::numeric_limits<float>::quiet_NaN()
                             : std::copysign(std::numeric_limits<float>::infinity(), value);
}

// A JSON number as a float, saturating as above.
template <typename Json>
float jsonFloat(const Json& number) {
    return saturatingFloat(number.template get<double>());
}

}  // namespace vr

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

}  // namespace vr

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vr {

// Native mesh payloads hold at most this many position numbers and indices.
inline constexpr std::size_t maxNativeMeshNumbers = 9'000'000;
// Each group becomes an Embree scene and an instance per placing node, so
// their count is bounded as well.
inline constexpr std::size_t maxNativeMeshGroups = 65'536;
inline constexpr std::uint64_t maxNativeMotionBytes = 104'857'600;

// Element `index` of a payload's number list as a float; a value without a
// finite float fails with "PACKAGE_INVALID", "Nonfinite native mesh attribute".
float finiteAt(const std::vector<double>& numbers, std::size_t index);

}  // namespace vr

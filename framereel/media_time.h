#pragma once

#include <cstdint>

namespace framereel {

// A point in time as value / timescale seconds.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 1;
};

}  // namespace framereel

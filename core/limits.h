#pragma once

#include <cstdint>

namespace vr {

// Limits the renderer enforces and also reports in its capability record.
inline constexpr std::uint64_t maxImageSide = 16384;                   // frame and texture width and height
inline constexpr std::uint64_t filmBudgetBytes = 1073741824;           // memory of one render's film
inline constexpr std::uint64_t controlMessageBytes = 16777216;         // longest worker command line
inline constexpr std::uint64_t frameQueueBytes = 134217728;            // largest frame handed to the host
inline constexpr std::uint64_t outputDiskBudgetBytes = 4294967296;     // estimated output of one job
inline constexpr std::uint64_t maxOutstandingFrames = 1;               // frames leased to the host at once

}  // namespace vr

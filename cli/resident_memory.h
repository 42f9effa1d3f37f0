#pragma once

#include <cstdint>

namespace vr {

// Resident memory of the whole process in bytes, from /proc/self/statm
// (resident pages times the page size); 0 when it cannot be read.
std::uint64_t residentBytes();

}  // namespace vr

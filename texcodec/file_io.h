#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vr::texcodec {

// Reads a whole regular file. Anything else (directory, FIFO, device) is
// refused without blocking. Returns a result code.
int readRegularFile(const char* path, std::vector<uint8_t>& out);

// Writes `bytes` to a new file next to `path` and renames it over `path` once
// complete; on failure the temporary file is removed and `path` is untouched.
int replaceFile(const char* path, std::span<const uint8_t> bytes);

}  // namespace vr::texcodec

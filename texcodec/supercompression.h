#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "texcodec/ktx2.h"

namespace vr::texcodec {

// Inflates a Zstandard or zlib level whose inflated length must be exactly
// `length`, keeping its first keep.size() bytes. The rest is inflated through
// a small window only to check it. Returns a result code.
int inflateLevel(Supercompression scheme, std::span<const uint8_t> in, uint64_t length, std::span<uint8_t> keep);

// The most a Zstandard or zlib level of these bytes can inflate to; 0 when
// they are no such stream.
uint64_t maxInflatedLength(Supercompression scheme, std::span<const uint8_t> in);

// Zstandard at `level`, one frame with its content size.
std::vector<uint8_t> deflateZstd(std::span<const uint8_t> in, int level);

}  // namespace vr::texcodec

/*
 * Reads and writes little-endian integers one byte at a time, so the result depends neither on the
 * host's byte order nor on alignment. The load functions check no bounds; their callers must do so
 * first, for which fitsWithin is suited. Appending grows the vector, while storing overwrites
 * bytes that must already exist.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace vr::texcodec {

// Little-endian fields of the KTX2 structures.
inline uint32_t load32(const uint8_t* p) {
    // Each byte is widened before the shift, since a top byte of 0x80 or more would not fit a
    // signed int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t load64(const uint8_t* p) { return uint64_t(load32(p)) | uint64_t(load32(p + 4)) << 32; }
inline uint16_t load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

inline void append8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
inline void append16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void append32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void append64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void store32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}
inline void store64(std::vector<uint8_t>& out, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) out[at + i] = uint8_t(v >> (8 * i));
}
// Adds nothing when the size is already a multiple; 13 bytes aligned to 8 gain 3 zeros.
// `alignment` must not be 0.
inline void padTo(std::vector<uint8_t>& out, size_t alignment) {
    while (out.size() % alignment) out.push_back(0);
}

// a + b <= limit without overflow.
inline bool fitsWithin(uint64_t offset, uint64_t length, uint64_t limit) {
    // Testing `offset` first keeps the subtraction from wrapping. Offset 2^64 - 5 with length 10
    // is refused, though the plain sum would wrap to 5.
    return offset <= limit && length <= limit - offset;
}

}  // namespace vr::texcodec

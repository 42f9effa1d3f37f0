#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vr {

// Integer hashing behind every random number of the renderer. All
// arithmetic wraps on unsigned 32-bit values; nothing here branches.

inline std::uint32_t mix32(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

inline std::uint32_t sampleHash(const std::array<std::uint32_t, 8>& words) {
    std::uint32_t h = 0x6d2b79f5u;
    for (std::uint32_t w : words) h = mix32(h ^ mix32(w + 0x9e3779b9u));
    return h;
}

// The top 24 bits as a float in [0, 1 - 2^-24], exactly representable.
inline float unit(std::uint32_t u) {
    return static_cast<float>(u >> 8) * 0x1p-24f;
}

// 32-bit FNV-1a.
inline std::uint32_t fnv(std::string_view text) {
    std::uint32_t h = 0x811c9dc5u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

}  // namespace vr

#pragma once

// Offsets, counts and sizes come from the document and may be anything up to
// 2^64 - 1; every sum and product of them is checked.

#include <cstdint>
#include <optional>

namespace vr::gltf {

inline std::optional<std::uint64_t> checkedAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

inline std::optional<std::uint64_t> checkedMul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product;
    if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
    return product;
}

// Whether [offset, offset + size) lies inside [0, limit).
inline bool fitsIn(std::uint64_t offset, std::uint64_t size, std::uint64_t limit) {
    auto end = checkedAdd(offset, size);
    return end && *end <= limit;
}

}  // namespace vr::gltf

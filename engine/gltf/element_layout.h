#pragma once

#include "engine/gltf/gltf.h"

#include <cstdint>

namespace vr::gltf {

// Bytes of one element as stored: matrix columns of 1- and 2-byte components
// start on 4-byte boundaries. 0 for an unknown type or component type.
std::uint64_t elementSize(AccessorType type, std::uint32_t componentType);

// The bytes between consecutive elements of an accessor in `view`.
std::uint64_t elementStride(const Accessor& accessor, const BufferView& view);

}  // namespace vr::gltf

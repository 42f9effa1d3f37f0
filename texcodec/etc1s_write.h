#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "texcodec/etc1s_block.h"

namespace vr::texcodec {

// One slice as codebook indices per block, raster order.
struct Etc1sSliceIndices {
    uint32_t blocksX = 0, blocksY = 0;
    std::vector<uint32_t> endpoints, selectors;
};

std::vector<uint8_t> writeEndpointCodebook(std::span<const Etc1sEndpoint> endpoints);
std::vector<uint8_t> writeSelectorCodebook(std::span<const Etc1sSelectors> selectors);

// The four slice tables (shared by all slices) and each slice's stream.
void writeSlices(std::span<const Etc1sSliceIndices> slices, uint32_t endpointCount, uint32_t selectorCount,
                 std::vector<uint8_t>& tables, std::vector<std::vector<uint8_t>>& sliceBytes);

}  // namespace vr::texcodec

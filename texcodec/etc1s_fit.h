#pragma once

#include <cstdint>
#include <span>

#include "texcodec/etc1s_block.h"

namespace vr::texcodec {

// The 16 texels of a 4x4 block, R, G, B each, raster order.
struct BlockTexels {
    uint8_t rgb[16][3];
};

// Best selectors of a block for one endpoint; `error` gets the summed
// squared RGB error.
Etc1sSelectors bestSelectors(const Etc1sEndpoint& endpoint, const BlockTexels& block, uint32_t& error);

// The endpoint (base colour near `mean`, any intensity table) with the least
// error over all the given blocks, each texel taking its best selector.
Etc1sEndpoint bestEndpoint(std::span<const BlockTexels* const> blocks, const float mean[3]);

// The mean colour of a block.
void blockMean(const BlockTexels& block, float mean[3]);

}  // namespace vr::texcodec

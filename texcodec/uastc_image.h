#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "texcodec/worker_pool.h"

namespace vr::texcodec {

// Encodes width x height RGBA texels (rows top-down) into UASTC blocks in
// raster order; partial edge blocks repeat the last row and column.
std::vector<uint8_t> encodeUastcImage(const uint8_t* rgba, uint32_t width, uint32_t height, int level,
                                      bool withAlpha, WorkerPool& pool);

// Decodes the blocks of one image to width x height RGBA texels.
void decodeUastcImage(std::span<const uint8_t> blocks, uint32_t width, uint32_t height, uint8_t* rgba,
                      WorkerPool& pool);

}  // namespace vr::texcodec

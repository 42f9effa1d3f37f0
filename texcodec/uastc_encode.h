#pragma once

#include <cstdint>

namespace vr::texcodec {

constexpr int kUastcMaxLevel = 4;

// Encodes one 4x4 block of RGBA texels (raster order) as UASTC at `level`
// (0..4), hints included. `withAlpha` allows the modes that carry alpha.
void encodeUastcBlock(const uint8_t rgba[64], int level, bool withAlpha, uint8_t out[16]);

}  // namespace vr::texcodec

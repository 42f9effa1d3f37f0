#pragma once

#include <cstdint>

namespace vr::texcodec {

constexpr int kUastcMaxLevel = 4;

// Encodes one 4x4 block of RGBA texels (raster order) as UASTC at `level`
// (0..4), hints included. Without `withAlpha` every block counts as opaque;
// with it, those whose alpha is 255 throughout. Opaque blocks try the
// level's modes for opaque blocks, some of which code alpha as well (the
// luminance ones at every level, 10 to 14 at level 4), and leave alpha out
// of the choice of a dual-plane mode's second plane; the others try the
// level's modes for alpha.
void encodeUastcBlock(const uint8_t rgba[64], int level, bool withAlpha, uint8_t out[16]);

}  // namespace vr::texcodec

#pragma once

#include <cstdint>

#include "texcodec/uastc_fit.h"

namespace vr::texcodec {

constexpr int kUastcMaxLevel = 4;

// What one level searches: the modes tried per kind of block (bit m for mode
// m) and how many of the best-ranked patterns each partitioned mode tries.
// Every candidate is fitted with the screening effort; the best `finalists`
// of them are fitted again with the full effort.
struct UastcSearch {
    uint32_t opaqueModes;
    uint32_t greyModes;       // opaque blocks with R = G = B
    uint32_t alphaModes;
    uint32_t greyAlphaModes;  // blocks with alpha whose colour is grey or nearly so
    int patterns;
    bool everySecondPlane;  // each channel as a dual-plane mode's second plane, or the likeliest only
    FitEffort screening;
    int finalists;
    FitEffort effort;
    bool etcBias;  // search the ETC1 colour bias hint
};
const UastcSearch& uastcSearch(int level);

// Encodes one 4x4 block of RGBA texels (raster order) as UASTC, hints
// included. `withAlpha` allows the modes that carry alpha.
void encodeUastcBlock(const uint8_t rgba[64], const UastcSearch& search, bool withAlpha, uint8_t out[16]);

}  // namespace vr::texcodec

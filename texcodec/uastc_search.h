#pragma once

#include <cstdint>

#include "texcodec/uastc_fit.h"
#include "texcodec/uastc_mode_fit.h"

namespace vr::texcodec {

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

// The best interpolated encoding of a block among `modes` (bit m for mode m),
// by the true error of the decoded block. `opaque` blocks leave alpha out of
// the choice of a dual-plane mode's second plane.
Candidate searchModes(const uint8_t rgba[64], const UastcSearch& search, uint32_t modes, bool opaque);

}  // namespace vr::texcodec

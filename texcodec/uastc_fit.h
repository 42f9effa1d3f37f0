#pragma once

#include <cstdint>

#include "texcodec/uastc_quant.h"

namespace vr::texcodec {

// The texels of one subset in the channels of one weight plane: their target
// values and what an error in each channel counts for.
struct FitTargets {
    int count = 0;  // texels
    int channels = 0;  // 1..4
    float value[16][4];
    float channelWeight[4];  // 1, or 3 for luminance, which stands for R, G and B
};

// How hard one line fit tries.
struct FitEffort {
    int refinements;   // least-squares passes
    int searchRadius;  // ranks tried either side of each endpoint, 0 for the nearest
    int spans;         // starts from weights spread over 1..spans fewer steps than the full range, at each offset
    int polishRounds;  // rounds of moving endpoints by one rank, weights chosen anew
};

// Endpoints (ranks on the mode's endpoint ladder) and weight indices of one subset in
// one plane, and their squared error over `FitTargets`.
struct LineFit {
    uint8_t lo[4], hi[4];
    uint8_t weight[16];
    float error;
};

// Fits the targets with the endpoint and weight quantisation of `mode`.
LineFit fitLine(const FitTargets& targets, int mode, const FitEffort& effort);

}  // namespace vr::texcodec

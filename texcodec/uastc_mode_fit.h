#pragma once

#include <cstdint>

#include "texcodec/uastc_block.h"
#include "texcodec/uastc_fit.h"

namespace vr::texcodec {

// A block encoded in one mode and its squared error, -1 for none yet.
struct Candidate {
    UastcBlock block;
    long error = -1;
};

// Encodes 16 RGBA texels (raster order) in an interpolated `mode` with
// partition `pattern` and, for a dual-plane mode with a component select,
// `csel` as the second plane's channel. The ETC and BC1 hints are left 0.
Candidate fitMode(const uint8_t rgba[64], int mode, int pattern, int csel, const FitEffort& effort);

// Squared error over RGBA of a block against the texels: alpha counts like
// each colour channel.
long blockError(const UastcBlock& block, const uint8_t rgba[64]);

}  // namespace vr::texcodec

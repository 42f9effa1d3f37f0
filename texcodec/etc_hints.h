#pragma once

#include <cstdint>

#include "texcodec/uastc_block.h"

namespace vr::texcodec {

// Sets the ETC1 fields of an interpolated block (flip, differential, the two
// table codewords and, with `searchBias`, the colour bias) to what serves a
// transcoder best, which averages each decoded subblock and picks per-pixel
// indices itself.
void chooseEtc1Hints(const uint8_t decoded[64], bool searchBias, UastcBlock& block);

// Sets the ETC1 fields of a solid block: mode, table, index and base colour
// that reproduce its colour most closely.
void chooseSolidEtc1Hints(UastcBlock& block);

// Sets the EAC alpha table and multiplier of a block with alpha.
void chooseEtc2AlphaHints(const uint8_t decoded[64], UastcBlock& block);

}  // namespace vr::texcodec

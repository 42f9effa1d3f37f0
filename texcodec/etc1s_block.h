#pragma once

#include <algorithm>
#include <cstdint>

#include "texcodec/etc1_colors.h"

namespace vr::texcodec {

// An ETC1S endpoint: one 5-bit base colour and one intensity table for the
// whole block.
struct Etc1sEndpoint {
    uint8_t r = 0, g = 0, b = 0;  // 0..31
    uint8_t inten = 0;            // 0..7
    bool operator==(const Etc1sEndpoint&) const = default;
};

// The four colours a block's selectors choose from, as R, G, B per selector.
inline void endpointColors(const Etc1sEndpoint& e, uint8_t colors[4][3]) {
    const int base[3] = {expand5(e.r), expand5(e.g), expand5(e.b)};
    for (int s = 0; s < 4; ++s)
        for (int c = 0; c < 3; ++c) colors[s][c] = uint8_t(std::clamp(base[c] + kEtc1Modifiers[e.inten][s], 0, 255));
}

// Selectors of a 4x4 block, 2 bits per texel in raster order (texel i at bits
// 2i..2i+1): the codebook's four row bytes, little-endian.
using Etc1sSelectors = uint32_t;
inline int selectorAt(Etc1sSelectors s, int texel) { return int(s >> (2 * texel)) & 3; }

// Tables of the slice stream.
constexpr uint32_t kEndpointPredSymbols = 4 * 4 * 4 * 4 + 1;
constexpr uint32_t kEndpointPredRepeatSymbol = kEndpointPredSymbols - 1;
constexpr uint32_t kEndpointPredMinRepeat = 3;
constexpr uint32_t kSelectorRunSymbols = 64;  // the last one announces a long run
constexpr uint32_t kSelectorMinRun = 3;
constexpr uint32_t kSelectorHistorySize = 64;

}  // namespace vr::texcodec

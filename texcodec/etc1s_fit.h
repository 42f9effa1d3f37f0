#pragma once

#include <cstdint>

#include "texcodec/etc1s_block.h"

namespace vr::texcodec {

// The 16 texels of a 4x4 block, R, G, B each, raster order.
struct BlockTexels {
    uint8_t rgb[16][3];
};

// Best selectors of a block for one endpoint; `error` gets the summed
// squared RGB error.
Etc1sSelectors bestSelectors(const Etc1sEndpoint& endpoint, const BlockTexels& block, uint32_t& error);

// A block's own endpoint (base colour within `baseShifts` steps of its mean
// on every channel, any intensity table) with about the least error, each
// texel taking its best selector.
constexpr int kMaxBaseShifts = 8;
Etc1sEndpoint blockEndpoint(const BlockTexels& block, int baseShifts);

// Texel values gathered by the selector that codes them. With the selectors
// fixed, each channel's error depends on its own base alone, and the decoded
// value of a selector is one number per base: the error is then exact from
// the count, sum and sum of squares under each selector.
struct SelectorStats {
    int64_t count[4] = {}, sum[4][3] = {}, squares[4][3] = {};
    void add(const BlockTexels& block, Etc1sSelectors selectors);
    // The error of channel `c` of the texels under selector `s` decoded to
    // `value`, less their sum of squares (the same for every value).
    int64_t errorLessSquares(int s, int c, int64_t value) const { return value * (count[s] * value - 2 * sum[s][c]); }
};

// The endpoint with the least error for the gathered texels: every table
// and base is tried.
Etc1sEndpoint bestEndpointFor(const SelectorStats& stats);

// Squared RGB error of a block decoded with an endpoint and selectors.
uint32_t blockError(const BlockTexels& block, const Etc1sEndpoint& endpoint, Etc1sSelectors selectors);

// Error of each texel for each of the four colours of an endpoint.
void texelErrors(const BlockTexels& block, const Etc1sEndpoint& endpoint, uint32_t errors[16][4]);

// The error of selectors against texel errors, or a value at or above
// `bound` as soon as the sum reaches it.
inline uint32_t selectorsError(const uint32_t errors[16][4], Etc1sSelectors selectors, uint32_t bound = UINT32_MAX) {
    uint32_t total = 0;
    for (int t = 0; t < 16; t += 4) {
        total += errors[t][selectorAt(selectors, t)] + errors[t + 1][selectorAt(selectors, t + 1)] +
                 errors[t + 2][selectorAt(selectors, t + 2)] + errors[t + 3][selectorAt(selectors, t + 3)];
        if (total >= bound) return total;
    }
    return total;
}

}  // namespace vr::texcodec

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "texcodec/etc1s_block.h"
#include "texcodec/etc1s_write.h"

namespace vr::texcodec {

// Bits each code of a slice is likely to cost, from how often the slice's
// current codes use each symbol: the stream's tables are built from those
// counts, so a code in common use is cheap.
struct SliceRates {
    SliceRates() = default;
    // Every code free, for choices on the error alone.
    SliceRates(size_t endpointCount, size_t selectorCount)
        : delta(endpointCount, 0.0f), selector(selectorCount + kSelectorHistorySize + 1, 0.0f) {}

    // A block's endpoint prediction: left, above, above-left, delta. The
    // stream codes them in groups of 2x2 blocks; each block gets its share.
    float prediction[4] = {};
    std::vector<float> delta;     // an endpoint delta by its value
    std::vector<float> selector;  // a selector symbol: codebook indices, then history positions
    float runContinued = 0;       // the history's front entry again, after a block that took it
};
SliceRates estimateRates(const Etc1sSliceIndices& slice, uint32_t endpointCount, uint32_t selectorCount);

}  // namespace vr::texcodec

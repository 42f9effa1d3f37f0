#pragma once

#include <cstdint>
#include <vector>

#include "texcodec/etc1s_refine.h"

namespace vr::texcodec {

// How much error a block may give up for a cheaper code: a candidate is
// taken while its error stays within `scale` x the block's own plus
// `slackShare` x the slice's mean block error. The slack lets blocks of
// almost no error reuse codes; as a share of the mean it stays small where
// the whole slice is close to exact (masks, line art).
struct ReuseLimits {
    float endpointScale = 1, selectorScale = 1;
    float slackShare = 0;
};

// Trades error for rate in stream order: a block takes its left, upper or
// upper-left neighbour's endpoint (coded as a prediction, almost free), and
// the previous block's selectors (a run) or recently used ones (a short
// history index) instead of a full codebook index, within `limits`.
void reuseCheapCodes(const std::vector<BlockTexels>& blocks, const ReuseLimits& limits, SliceCodebooks& slice);

}  // namespace vr::texcodec

#pragma once

#include <cstdint>
#include <vector>

#include "texcodec/etc1s_refine.h"

namespace vr::texcodec {

// Trades error for rate in stream order: each block takes the pair of
// endpoint and selector codes with the least error + lambda x bits, its own
// entries or cheaper codes: the left, upper or upper-left neighbour's
// endpoint (a prediction) and an entry of the selector history (a short
// index, or a run of its front entry). Lambda is `weight` x the slice's mean
// block error, so that images of any error trade alike. The bits come from
// the slice's own codes, then again from the codes this chose. Entries no
// block takes any more are dropped.
void reuseCheapCodes(const std::vector<BlockTexels>& blocks, float weight, SliceCodebooks& slice);

}  // namespace vr::texcodec

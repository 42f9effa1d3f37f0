#pragma once

namespace vr::texcodec {

// The patterns of a partitioned `mode` worth fitting, most promising first,
// and for each the least squared error of putting every subset on its best
// line: no encoding with that pattern does better, so the bound both ranks
// the patterns and rules some out. Where `shortlist` is below the size of a
// two-subset table, only the patterns whose split agrees best with the
// block's split across its principal direction are bounded, the rest being
// unlikely. Returns how many patterns `pattern` and `bound` hold. `value`
// holds the block's 16 texels in `channels` channels, already scaled by the
// square root of each channel's error weight.
int rankPatterns(const float value[16][4], int channels, int mode, int shortlist, int pattern[30], float bound[30]);

// The same bound for the block as one subset.
float lineBound(const float value[16][4], int channels);

}  // namespace vr::texcodec

#pragma once

namespace vr::texcodec {

// Least squared error of putting each subset of a partitioned `mode` on its
// best line, summed over the subsets, for every pattern of the mode's table
// (bound[pattern]). No encoding with that pattern can do better, so it both
// ranks the patterns and rules some out. `value` holds the block's 16 texels
// in `channels` channels, already scaled by the square root of each
// channel's error weight.
void partitionBounds(const float value[16][4], int channels, int mode, float bound[]);

// The same bound for the block as one subset.
float lineBound(const float value[16][4], int channels);

}  // namespace vr::texcodec

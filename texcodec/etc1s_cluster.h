#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "texcodec/worker_pool.h"

namespace vr::texcodec {

// Vector quantisation for the codebooks: `points` holds count x dim floats
// (dim 6 or 16).
// Splits the worst cluster along its principal axis until there are `k`
// (or no cluster can split), then runs Lloyd iterations while their cost
// (points x clusters x dim x iterations, at most 8) stays within `budget`. Returns each
// point's cluster; `centroids` gets clusters x dim floats. Deterministic.
std::vector<uint32_t> clusterPoints(std::span<const float> points, int dim, uint32_t k, uint64_t budget,
                                    std::vector<float>& centroids, WorkerPool& pool);

}  // namespace vr::texcodec

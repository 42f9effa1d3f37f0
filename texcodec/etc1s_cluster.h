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

// The members of each of `groups` groups, in order, from the group of each
// member (a block's entry, a point's cluster).
std::vector<std::vector<uint32_t>> membersOfEach(const std::vector<uint32_t>& groupOf, size_t groups);

// Codebook entries gathered into groups of near entries, so that a search
// for the entry nearest a point looks into a few groups instead of them all.
struct EntryGroups {
    int dim = 0;
    std::vector<float> centroids;                // groups x dim
    std::vector<std::vector<uint32_t>> members;  // entries of each group
};
EntryGroups groupEntries(std::span<const float> points, int dim, WorkerPool& pool);

// The `count` groups whose centroids are nearest `point`, nearest first.
// Returns how many it wrote (fewer when there are fewer groups). `dim` is 6
// or 16.
int nearestGroups(const EntryGroups& groups, const float* point, int count, uint32_t* out);

}  // namespace vr::texcodec

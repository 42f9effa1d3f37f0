#pragma once

#include <cstdint>
#include <vector>

#include "texcodec/etc1s_fit.h"
#include "texcodec/etc1s_write.h"
#include "texcodec/worker_pool.h"

namespace vr::texcodec {

// One slice being coded: its two codebooks and each block's entries.
struct SliceCodebooks {
    std::vector<Etc1sEndpoint> endpoints;
    std::vector<Etc1sSelectors> selectors;
    Etc1sSliceIndices indices;
};

// Rounds of coordinate descent on the slice's total squared error: each step
// is optimal with everything else fixed, so no step makes the slice worse.
// Each round moves every block to its best selector entry (among the entries
// near its own ideal selectors), refits the selector entries and the endpoints
// to their blocks, then moves every block to its best endpoint (among the
// endpoints near its own best one, given its selectors). A last pass tries
// each block's few best endpoints each with its best selector entry, which
// moves blocks that moving one code at a time cannot. `blockFeatures` holds
// 6 floats a block: its own best endpoint's darkest and brightest colours.
void refineCodebooks(const std::vector<BlockTexels>& blocks, const std::vector<float>& blockFeatures, int rounds,
                     SliceCodebooks& slice, WorkerPool& pool);

// The darkest and brightest colours of an endpoint, the space endpoints are
// clustered and searched in.
void endpointFeature(const Etc1sEndpoint& endpoint, float feature[6]);

// The endpoint whose feature is nearest `feature`.
Etc1sEndpoint endpointNear(const float feature[6]);

// Selector entries as points: each selector as its normalised modifier, so
// distances follow the decoded values rather than the index order.
void selectorFeature(Etc1sSelectors selectors, float feature[16]);

// Fits each selector entry to its blocks: every texel takes the selector with
// the least error summed over the entry's blocks, each with its own endpoint.
void fitSelectorEntries(const std::vector<BlockTexels>& blocks, SliceCodebooks& slice, WorkerPool& pool);

// Refits each endpoint to its blocks with their selectors fixed.
void refitEndpoints(const std::vector<BlockTexels>& blocks, SliceCodebooks& slice, WorkerPool& pool);

}  // namespace vr::texcodec

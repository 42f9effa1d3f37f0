// Codebook refinement for ETC1S: blocks move to their best entries and the
// entries refit to their blocks, on the true decoded error.
#include "texcodec/etc1s_refine.h"

#include <algorithm>
#include <cmath>

#include "texcodec/etc1s_cluster.h"
#include "texcodec/for_each_index.h"

namespace vr::texcodec {
namespace {

// Groups searched for a block's best entry: more finds better entries when
// a block's ideal lies between groups, at a cost per group.
constexpr int kSelectorGroupsSearched = 4;
constexpr int kEndpointGroupsSearched = 3;

// The blocks of each entry, in block order.
std::vector<std::vector<uint32_t>> blocksOfEntries(const std::vector<uint32_t>& indices, size_t entries) {
    std::vector<std::vector<uint32_t>> members(entries);
    for (size_t i = 0; i < indices.size(); ++i) members[indices[i]].push_back(uint32_t(i));
    return members;
}

// Error of each texel for each of the four colours of an endpoint.
void texelErrors(const BlockTexels& block, const Etc1sEndpoint& endpoint, uint32_t errors[16][4]) {
    uint8_t colors[4][3];
    endpointColors(endpoint, colors);
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 4; ++s) {
            const int dr = block.rgb[t][0] - colors[s][0], dg = block.rgb[t][1] - colors[s][1],
                      db = block.rgb[t][2] - colors[s][2];
            errors[t][s] = uint32_t(dr * dr + dg * dg + db * db);
        }
}

// The error of selectors against the texel errors, or a value at or above
// `bound` as soon as the sum reaches it.
uint32_t selectorsError(const uint32_t errors[16][4], Etc1sSelectors selectors, uint32_t bound) {
    uint32_t total = 0;
    for (int t = 0; t < 16; t += 4) {
        total += errors[t][selectorAt(selectors, t)] + errors[t + 1][selectorAt(selectors, t + 1)] +
                 errors[t + 2][selectorAt(selectors, t + 2)] + errors[t + 3][selectorAt(selectors, t + 3)];
        if (total >= bound) return total;
    }
    return total;
}

std::vector<float> selectorFeatures(const std::vector<Etc1sSelectors>& selectors) {
    std::vector<float> features(selectors.size() * 16);
    for (size_t s = 0; s < selectors.size(); ++s) selectorFeature(selectors[s], &features[s * 16]);
    return features;
}

std::vector<float> endpointFeatures(const std::vector<Etc1sEndpoint>& endpoints) {
    std::vector<float> features(endpoints.size() * 6);
    for (size_t e = 0; e < endpoints.size(); ++e) endpointFeature(endpoints[e], &features[e * 6]);
    return features;
}

// Moves every block to the selector entry with the least error for its
// endpoint, searching the groups nearest its ideal selectors.
void assignSelectors(const std::vector<BlockTexels>& blocks, SliceCodebooks& slice) {
    const EntryGroups groups = groupEntries(selectorFeatures(slice.selectors), 16);
    forEachIndex(blocks.size(), [&](size_t i) {
        uint32_t errors[16][4];
        texelErrors(blocks[i], slice.endpoints[slice.indices.endpoints[i]], errors);
        Etc1sSelectors ideal = 0;
        for (int t = 0; t < 16; ++t)
            ideal |= uint32_t(std::min_element(errors[t], errors[t] + 4) - errors[t]) << (2 * t);
        float query[16];
        selectorFeature(ideal, query);
        uint32_t near[kSelectorGroupsSearched];
        const int found = nearestGroups(groups, query, kSelectorGroupsSearched, near);
        uint32_t& chosen = slice.indices.selectors[i];
        uint32_t best = selectorsError(errors, slice.selectors[chosen], UINT32_MAX);
        for (int g = 0; g < found; ++g)
            for (uint32_t s : groups.members[near[g]]) {
                const uint32_t error = selectorsError(errors, slice.selectors[s], best);
                if (error < best) best = error, chosen = s;
            }
    });
}

// Moves every block to the endpoint with the least error for its selector
// entry, searching the groups nearest its own best endpoint.
void assignEndpoints(const std::vector<BlockTexels>& blocks, const std::vector<float>& blockFeatures,
                     SliceCodebooks& slice) {
    const EntryGroups groups = groupEntries(endpointFeatures(slice.endpoints), 6);
    forEachIndex(blocks.size(), [&](size_t i) {
        const Etc1sSelectors selectors = slice.selectors[slice.indices.selectors[i]];
        uint32_t near[kEndpointGroupsSearched];
        const int found = nearestGroups(groups, &blockFeatures[i * 6], kEndpointGroupsSearched, near);
        uint32_t& chosen = slice.indices.endpoints[i];
        uint32_t best = blockError(blocks[i], slice.endpoints[chosen], selectors);
        for (int g = 0; g < found; ++g)
            for (uint32_t e : groups.members[near[g]]) {
                const uint32_t error = blockError(blocks[i], slice.endpoints[e], selectors);
                if (error < best) best = error, chosen = e;
            }
    });
}

}  // namespace

void endpointFeature(const Etc1sEndpoint& endpoint, float feature[6]) {
    const int base[3] = {expand5(endpoint.r), expand5(endpoint.g), expand5(endpoint.b)};
    for (int c = 0; c < 3; ++c) {
        feature[c] = float(base[c] + kEtc1Modifiers[endpoint.inten][0]);
        feature[3 + c] = float(base[c] + kEtc1Modifiers[endpoint.inten][3]);
    }
}

void selectorFeature(Etc1sSelectors selectors, float feature[16]) {
    // The modifiers' shape, about the same for every intensity table.
    constexpr float kShape[4] = {-1.0f, -0.3f, 0.3f, 1.0f};
    for (int t = 0; t < 16; ++t) feature[t] = kShape[selectorAt(selectors, t)];
}

uint32_t blockError(const BlockTexels& block, const Etc1sEndpoint& endpoint, Etc1sSelectors selectors) {
    uint8_t colors[4][3];
    endpointColors(endpoint, colors);
    uint32_t error = 0;
    for (int t = 0; t < 16; ++t)
        for (int c = 0; c < 3; ++c) {
            const int d = block.rgb[t][c] - colors[selectorAt(selectors, t)][c];
            error += uint32_t(d * d);
        }
    return error;
}

void fitSelectorEntries(const std::vector<BlockTexels>& blocks, SliceCodebooks& slice) {
    const std::vector<std::vector<uint32_t>> members = blocksOfEntries(slice.indices.selectors, slice.selectors.size());
    forEachIndex(members.size(), [&](size_t s) {
        if (members[s].empty()) return;
        uint64_t sums[16][4] = {};
        for (uint32_t i : members[s]) {
            uint32_t errors[16][4];
            texelErrors(blocks[i], slice.endpoints[slice.indices.endpoints[i]], errors);
            for (int t = 0; t < 16; ++t)
                for (int v = 0; v < 4; ++v) sums[t][v] += errors[t][v];
        }
        Etc1sSelectors entry = 0;
        for (int t = 0; t < 16; ++t) entry |= uint32_t(std::min_element(sums[t], sums[t] + 4) - sums[t]) << (2 * t);
        slice.selectors[s] = entry;
    });
}

void refitEndpoints(const std::vector<BlockTexels>& blocks, SliceCodebooks& slice) {
    // With the selectors fixed, each channel's error depends on its own base
    // alone, and the decoded value of a selector is one number per base: the
    // error is then exact from the count, sum and sum of squares of the texel
    // values under each selector, so every table and base can be tried.
    const std::vector<std::vector<uint32_t>> members = blocksOfEntries(slice.indices.endpoints, slice.endpoints.size());
    forEachIndex(members.size(), [&](size_t e) {
        if (members[e].empty()) return;
        int64_t count[4] = {}, sum[4][3] = {}, squares[4][3] = {};
        for (uint32_t i : members[e]) {
            const Etc1sSelectors selectors = slice.selectors[slice.indices.selectors[i]];
            for (int t = 0; t < 16; ++t) {
                const int s = selectorAt(selectors, t);
                ++count[s];
                for (int c = 0; c < 3; ++c) {
                    const int v = blocks[i].rgb[t][c];
                    sum[s][c] += v;
                    squares[s][c] += v * v;
                }
            }
        }
        Etc1sEndpoint best;
        int64_t bestError = INT64_MAX;
        for (int inten = 0; inten < 8; ++inten) {
            Etc1sEndpoint candidate;
            candidate.inten = uint8_t(inten);
            int64_t total = 0;
            for (int c = 0; c < 3; ++c) {
                int64_t channelBest = INT64_MAX;
                for (int base = 0; base < 32; ++base) {
                    int64_t error = 0;
                    for (int s = 0; s < 4; ++s) {
                        const int64_t x = std::clamp(expand5(base) + kEtc1Modifiers[inten][s], 0, 255);
                        error += squares[s][c] - 2 * x * sum[s][c] + count[s] * x * x;
                    }
                    if (error < channelBest) {
                        channelBest = error;
                        (c == 0 ? candidate.r : c == 1 ? candidate.g : candidate.b) = uint8_t(base);
                    }
                }
                total += channelBest;
            }
            if (total < bestError) bestError = total, best = candidate;
        }
        slice.endpoints[e] = best;
    });
}

void refineCodebooks(const std::vector<BlockTexels>& blocks, const std::vector<float>& blockFeatures, int rounds,
                     SliceCodebooks& slice) {
    for (int round = 0; round < rounds; ++round) {
        assignSelectors(blocks, slice);
        fitSelectorEntries(blocks, slice);
        refitEndpoints(blocks, slice);
        assignEndpoints(blocks, blockFeatures, slice);
    }
    assignSelectors(blocks, slice);
}

}  // namespace vr::texcodec

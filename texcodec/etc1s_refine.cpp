// Codebook refinement for ETC1S: blocks move to their best entries and the
// entries refit to their blocks, on the true decoded error.
#include "texcodec/etc1s_refine.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "texcodec/etc1s_cluster.h"
#include "texcodec/for_each_index.h"

namespace vr::texcodec {
namespace {

// Groups searched for a block's best entry: more rarely finds a better one
// once the rounds have settled, and costs a group's entries each.
constexpr int kSelectorGroupsSearched = 2;
constexpr int kEndpointGroupsSearched = 2;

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

// The selector entry with the least error against a block's texel errors,
// searching the groups nearest its ideal selectors. `chosen` starts as the
// block's current entry; `error` gets the least error found. The search
// stops early where nothing can come under `bound`: no entry beats the
// ideal selectors.
void searchSelectors(const EntryGroups& groups, const std::vector<Etc1sSelectors>& selectors,
                     const uint32_t errors[16][4], uint32_t bound, uint32_t& chosen, uint32_t& error) {
    Etc1sSelectors ideal = 0;
    uint32_t idealError = 0;
    for (int t = 0; t < 16; ++t) {
        const int s = int(std::min_element(errors[t], errors[t] + 4) - errors[t]);
        ideal |= uint32_t(s) << (2 * t);
        idealError += errors[t][s];
    }
    error = selectorsError(errors, selectors[chosen]);
    if (idealError >= std::min(bound, error)) return;
    float query[16];
    selectorFeature(ideal, query);
    uint32_t near[kSelectorGroupsSearched];
    const int found = nearestGroups(groups, query, kSelectorGroupsSearched, near);
    for (int g = 0; g < found && error > idealError; ++g)
        for (uint32_t s : groups.members[near[g]]) {
            const uint32_t limit = std::min(bound, error);
            const uint32_t e = selectorsError(errors, selectors[s], limit);
            if (e < limit) error = e, chosen = s;
        }
}

// Moves every block to the selector entry with the least error for its
// endpoint.
void assignSelectors(const std::vector<BlockTexels>& blocks, SliceCodebooks& slice, WorkerPool& pool) {
    const EntryGroups groups = groupEntries(selectorFeatures(slice.selectors), 16, pool);
    forEachIndex(pool, blocks.size(), [&](size_t i) {
        uint32_t errors[16][4];
        texelErrors(blocks[i], slice.endpoints[slice.indices.endpoints[i]], errors);
        uint32_t error;
        searchSelectors(groups, slice.selectors, errors, UINT32_MAX, slice.indices.selectors[i], error);
    });
}

// The four decoded colours of every endpoint, for the searches.
using EndpointColors = std::array<std::array<uint8_t, 3>, 4>;
std::vector<EndpointColors> decodedColors(const std::vector<Etc1sEndpoint>& endpoints) {
    std::vector<EndpointColors> colors(endpoints.size());
    for (size_t e = 0; e < endpoints.size(); ++e) {
        uint8_t c[4][3];
        endpointColors(endpoints[e], c);
        for (int s = 0; s < 4; ++s) colors[e][s] = {c[s][0], c[s][1], c[s][2]};
    }
    return colors;
}

// The endpoints as the searches for a block's best one look at them: in
// groups of near features, and decoded.
struct EndpointSearch {
    EntryGroups groups;
    std::vector<EndpointColors> colors;
};
EndpointSearch endpointSearch(const std::vector<Etc1sEndpoint>& endpoints, WorkerPool& pool) {
    return {groupEntries(endpointFeatures(endpoints), 6, pool), decodedColors(endpoints)};
}

// An endpoint's error for a block's texels under fixed selectors, less the
// texels' sum of squares (the same for every endpoint): one term per selector
// and channel for its one decoded value, 12 terms instead of 48.
int64_t endpointError(const SelectorStats& stats, const EndpointColors& colors) {
    int64_t error = 0;
    for (int s = 0; s < 4; ++s)
        for (int c = 0; c < 3; ++c) error += stats.errorLessSquares(s, c, colors[s][c]);
    return error;
}

// Endpoints tried per block in the last pass, each with its best selectors.
constexpr int kPairs = 3;

// The `n` (at most kPairs) endpoints with the least error for a block's
// selectors, best first, among its current one and those in the groups
// nearest its own best endpoint `feature`. Returns how many it wrote.
int bestEndpoints(const EndpointSearch& search, const SelectorStats& stats, const float* feature, uint32_t current,
                  int n, uint32_t* out) {
    int64_t errors[kPairs];
    int count = 0;
    auto consider = [&](uint32_t e) {
        const int64_t error = endpointError(stats, search.colors[e]);
        if (count == n && error >= errors[n - 1]) return;
        if (std::find(out, out + count, e) != out + count) return;
        int at = count < n ? count++ : n - 1;
        for (; at > 0 && errors[at - 1] > error; --at) errors[at] = errors[at - 1], out[at] = out[at - 1];
        errors[at] = error;
        out[at] = e;
    };
    consider(current);
    uint32_t near[kEndpointGroupsSearched];
    const int found = nearestGroups(search.groups, feature, kEndpointGroupsSearched, near);
    for (int g = 0; g < found; ++g)
        for (uint32_t e : search.groups.members[near[g]]) consider(e);
    return count;
}

// Moves every block to the endpoint with the least error for its selector
// entry.
void assignEndpoints(const std::vector<BlockTexels>& blocks, const std::vector<float>& blockFeatures,
                     const EndpointSearch& endpoints, SliceCodebooks& slice, WorkerPool& pool) {
    forEachIndex(pool, blocks.size(), [&](size_t i) {
        SelectorStats stats;
        stats.add(blocks[i], slice.selectors[slice.indices.selectors[i]]);
        uint32_t& endpoint = slice.indices.endpoints[i];
        bestEndpoints(endpoints, stats, &blockFeatures[i * 6], endpoint, 1, &endpoint);
    });
}

// Moves every block to the best pair of endpoint and selector entry among
// its few best endpoints for its current selectors: a block whose selectors
// would change with its endpoint escapes the fixed point of moving one at a
// time.
void assignPairs(const std::vector<BlockTexels>& blocks, const std::vector<float>& blockFeatures,
                 const EndpointSearch& endpoints, SliceCodebooks& slice, WorkerPool& pool) {
    const EntryGroups selectorGroups = groupEntries(selectorFeatures(slice.selectors), 16, pool);
    forEachIndex(pool, blocks.size(), [&](size_t i) {
        SelectorStats stats;
        stats.add(blocks[i], slice.selectors[slice.indices.selectors[i]]);
        uint32_t candidates[kPairs];
        const int count =
            bestEndpoints(endpoints, stats, &blockFeatures[i * 6], slice.indices.endpoints[i], kPairs, candidates);
        uint32_t bestError = UINT32_MAX, bestEndpoint = slice.indices.endpoints[i],
                 bestSelectors = slice.indices.selectors[i];
        for (int k = 0; k < count; ++k) {
            uint32_t errors[16][4];
            texelErrors(blocks[i], slice.endpoints[candidates[k]], errors);
            uint32_t selector = slice.indices.selectors[i], error;
            searchSelectors(selectorGroups, slice.selectors, errors, bestError, selector, error);
            if (error < bestError) bestError = error, bestEndpoint = candidates[k], bestSelectors = selector;
        }
        slice.indices.endpoints[i] = bestEndpoint;
        slice.indices.selectors[i] = bestSelectors;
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

Etc1sEndpoint endpointNear(const float feature[6]) {
    float halfSpan = 0;
    for (int c = 0; c < 3; ++c) halfSpan += (feature[3 + c] - feature[c]) / 6.0f;
    Etc1sEndpoint e;
    for (int t = 1; t < 8; ++t)
        if (std::abs(float(kEtc1Modifiers[t][3]) - halfSpan) < std::abs(float(kEtc1Modifiers[e.inten][3]) - halfSpan))
            e.inten = uint8_t(t);
    uint8_t* base[3] = {&e.r, &e.g, &e.b};
    for (int c = 0; c < 3; ++c)
        *base[c] = uint8_t(std::clamp(int(std::lround((feature[c] + feature[3 + c]) / 2.0f * 31.0f / 255.0f)), 0, 31));
    return e;
}

void selectorFeature(Etc1sSelectors selectors, float feature[16]) {
    // The modifiers' shape, about the same for every intensity table.
    constexpr float kShape[4] = {-1.0f, -0.3f, 0.3f, 1.0f};
    for (int t = 0; t < 16; ++t) feature[t] = kShape[selectorAt(selectors, t)];
}

void fitSelectorEntries(const std::vector<BlockTexels>& blocks, SliceCodebooks& slice, WorkerPool& pool) {
    const std::vector<std::vector<uint32_t>> members = membersOfEach(slice.indices.selectors, slice.selectors.size());
    forEachIndex(pool, members.size(), [&](size_t s) {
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

void refitEndpoints(const std::vector<BlockTexels>& blocks, SliceCodebooks& slice, WorkerPool& pool) {
    const std::vector<std::vector<uint32_t>> members = membersOfEach(slice.indices.endpoints, slice.endpoints.size());
    forEachIndex(pool, members.size(), [&](size_t e) {
        if (members[e].empty()) return;
        SelectorStats stats;
        for (uint32_t i : members[e]) stats.add(blocks[i], slice.selectors[slice.indices.selectors[i]]);
        slice.endpoints[e] = bestEndpointFor(stats);
    });
}

void refineCodebooks(const std::vector<BlockTexels>& blocks, const std::vector<float>& blockFeatures, int rounds,
                     SliceCodebooks& slice, WorkerPool& pool) {
    // The endpoints change only in the refits: the search made after the last
    // one serves the last pass too.
    EndpointSearch endpoints;
    for (int round = 0; round < rounds; ++round) {
        assignSelectors(blocks, slice, pool);
        fitSelectorEntries(blocks, slice, pool);
        refitEndpoints(blocks, slice, pool);
        endpoints = endpointSearch(slice.endpoints, pool);
        assignEndpoints(blocks, blockFeatures, endpoints, slice, pool);
    }
    if (rounds <= 0) endpoints = endpointSearch(slice.endpoints, pool);
    assignPairs(blocks, blockFeatures, endpoints, slice, pool);
}

}  // namespace vr::texcodec

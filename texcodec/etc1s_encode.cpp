// ETC1S/BasisLZ encoding: per-block fits, endpoint and selector codebooks by
// vector quantisation, then the BasisLZ streams.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "texcodec/byte_io.h"
#include "texcodec/etc1s_cluster.h"
#include "texcodec/etc1s_codec.h"
#include "texcodec/etc1s_fit.h"
#include "texcodec/etc1s_write.h"
#include "texcodec/texcodec.h"

namespace vr::texcodec {
namespace {

// Codebook sizes grow geometrically with the quality level between anchors
// (level 1, 128, 255). Tables hold at most 16383 symbols, the selector table
// 65 more than there are selectors: both slices together stay below that.
constexpr uint32_t kMaxCodebookEntries = 16128;
constexpr double kEndpointAnchors[3] = {96, 1536, 12288};
constexpr double kSelectorAnchors[3] = {64, 256, 2048};

uint32_t codebookSize(const double anchors[3], int quality, uint32_t blocks, int slices) {
    const int segment = quality <= 128 ? 0 : 1;
    const double t = double(quality - (segment ? 128 : 1)) / 127.0;
    const double size = anchors[segment] * std::pow(anchors[segment + 1] / anchors[segment], t);
    return std::min({blocks, uint32_t(std::lround(size)), kMaxCodebookEntries / uint32_t(slices)});
}

// Squared error per block a block may give up to repeat a neighbour's
// codes: much at low quality levels, little at the top.
uint32_t neighbourAllowance(int quality) { return uint32_t(400 - 350 * (quality - 1) / 254); }

// Lloyd iterations run while their cost stays within this (a fraction of a
// second on one core).
constexpr uint64_t kLloydBudget = 200'000'000;

struct SliceCodebooks {
    std::vector<Etc1sEndpoint> endpoints;
    std::vector<Etc1sSelectors> selectors;
    Etc1sSliceIndices indices;
};

// The blocks of one slice: RGB, or alpha as grey. Edge texels repeat into
// partial blocks.
std::vector<BlockTexels> sliceBlocks(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, bool alpha) {
    const uint32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    std::vector<BlockTexels> blocks(size_t(blocksX) * blocksY);
    for (uint32_t by = 0; by < blocksY; ++by)
        for (uint32_t bx = 0; bx < blocksX; ++bx)
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t x = std::min(width - 1, bx * 4 + i % 4), y = std::min(height - 1, by * 4 + i / 4);
                const uint8_t* texel = &rgba[(size_t(y) * width + x) * 4];
                for (int c = 0; c < 3; ++c) blocks[size_t(by) * blocksX + bx].rgb[i][c] = alpha ? texel[3] : texel[c];
            }
    return blocks;
}

// Runs work(i) for i in [0, count) across the workers, in fixed chunks.
template <typename Work>
void forEachIndex(WorkerPool& pool, size_t count, Work&& work) {
    constexpr size_t kChunk = 64;
    pool.forEachRow(uint32_t((count + kChunk - 1) / kChunk), [&](uint32_t chunk) {
        for (size_t i = chunk * kChunk, end = std::min(count, i + kChunk); i < end; ++i) work(i);
    });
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

// Each texel of a selector entry takes the selector with the least error
// over the entry's blocks, each with its own endpoint.
void fitSelectorEntries(const std::vector<BlockTexels>& blocks, const std::vector<std::vector<uint32_t>>& members,
                        SliceCodebooks& out, WorkerPool& pool) {
    forEachIndex(pool, members.size(), [&](size_t s) {
        uint64_t errors[16][4] = {};
        for (uint32_t i : members[s]) {
            uint8_t colors[4][3];
            endpointColors(out.endpoints[out.indices.endpoints[i]], colors);
            for (int t = 0; t < 16; ++t)
                for (int v = 0; v < 4; ++v)
                    for (int c = 0; c < 3; ++c) {
                        const int d = blocks[i].rgb[t][c] - colors[v][c];
                        errors[t][v] += uint64_t(d * d);
                    }
        }
        Etc1sSelectors entry = 0;
        for (int t = 0; t < 16; ++t)
            entry |= uint32_t(std::min_element(errors[t], errors[t] + 4) - errors[t]) << (2 * t);
        out.selectors[s] = entry;
    });
}

// Refits each endpoint to its blocks' selectors: with the selectors fixed,
// each channel's error depends on its own base value alone, so each intensity
// table gets the best base per channel near the least-squares one.
void refitEndpoints(const std::vector<BlockTexels>& blocks, const std::vector<std::vector<uint32_t>>& members,
                    SliceCodebooks& out, WorkerPool& pool) {
    forEachIndex(pool, members.size(), [&](size_t e) {
        if (members[e].empty()) return;
        Etc1sEndpoint best = out.endpoints[e];
        uint64_t bestError = 0;
        for (uint32_t i : members[e]) bestError += blockError(blocks[i], best, out.selectors[out.indices.selectors[i]]);
        for (int inten = 0; inten < 8; ++inten) {
            Etc1sEndpoint candidate;
            candidate.inten = uint8_t(inten);
            uint64_t total = 0;
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (uint32_t i : members[e])
                    for (int t = 0; t < 16; ++t)
                        sum += blocks[i].rgb[t][c] -
                               kEtc1Modifiers[inten][selectorAt(out.selectors[out.indices.selectors[i]], t)];
                const int centre = std::clamp(
                    int(std::lround(sum / (16.0 * double(members[e].size())) * 31.0 / 255.0)), 0, 31);
                uint64_t channelBest = UINT64_MAX;
                for (int base = std::max(0, centre - 1); base <= std::min(31, centre + 1); ++base) {
                    uint64_t error = 0;
                    for (uint32_t i : members[e])
                        for (int t = 0; t < 16; ++t) {
                            const int value = std::clamp(
                                expand5(base) +
                                    kEtc1Modifiers[inten][selectorAt(out.selectors[out.indices.selectors[i]], t)],
                                0, 255);
                            const int d = blocks[i].rgb[t][c] - value;
                            error += uint64_t(d * d);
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
        out.endpoints[e] = best;
    });
}

SliceCodebooks quantiseSlice(const std::vector<BlockTexels>& blocks, uint32_t blocksX, uint32_t blocksY,
                             uint32_t endpointClusters, uint32_t selectorClusters, WorkerPool& pool) {
    const size_t count = blocks.size();
    // Each block's own best endpoint, described by its darkest and brightest colours.
    std::vector<float> features(count * 6);
    forEachIndex(pool, count, [&](size_t i) {
        float mean[3];
        blockMean(blocks[i], mean);
        const BlockTexels* one = &blocks[i];
        const Etc1sEndpoint e = bestEndpoint({&one, 1}, mean);
        for (int c = 0; c < 3; ++c) {
            features[i * 6 + c] = mean[c] + float(kEtc1Modifiers[e.inten][0]);
            features[i * 6 + 3 + c] = mean[c] + float(kEtc1Modifiers[e.inten][3]);
        }
    });

    SliceCodebooks out;
    out.indices.blocksX = blocksX;
    out.indices.blocksY = blocksY;
    std::vector<float> centroids;
    out.indices.endpoints = clusterPoints(features, 6, endpointClusters, kLloydBudget, centroids, pool);
    const uint32_t endpointCount = uint32_t(centroids.size() / 6);
    std::vector<std::vector<uint32_t>> members(endpointCount);
    for (size_t i = 0; i < count; ++i) members[out.indices.endpoints[i]].push_back(uint32_t(i));
    out.endpoints.resize(endpointCount);
    forEachIndex(pool, endpointCount, [&](size_t e) {
        if (members[e].empty()) return;
        std::vector<const BlockTexels*> texels;
        float mean[3] = {0, 0, 0};
        for (uint32_t i : members[e]) {
            float m[3];
            blockMean(blocks[i], m);
            for (int c = 0; c < 3; ++c) mean[c] += m[c] / float(members[e].size());
            texels.push_back(&blocks[i]);
        }
        out.endpoints[e] = bestEndpoint(texels, mean);
    });

    // Selectors for the shared endpoints, then their own codebook.
    std::vector<float> selectorPoints(count * 16);
    forEachIndex(pool, count, [&](size_t i) {
        uint32_t error;
        const Etc1sSelectors ideal = bestSelectors(out.endpoints[out.indices.endpoints[i]], blocks[i], error);
        for (int t = 0; t < 16; ++t) selectorPoints[i * 16 + t] = float(selectorAt(ideal, t));
    });
    out.indices.selectors =
        clusterPoints(selectorPoints, 16, selectorClusters, kLloydBudget, centroids, pool);
    const uint32_t selectorCount = uint32_t(centroids.size() / 16);
    std::vector<std::vector<uint32_t>> selectorMembers(selectorCount);
    for (size_t i = 0; i < count; ++i) selectorMembers[out.indices.selectors[i]].push_back(uint32_t(i));
    out.selectors.resize(selectorCount);
    // Alternate: selector entries for the endpoints, endpoints for the selectors.
    fitSelectorEntries(blocks, selectorMembers, out, pool);
    refitEndpoints(blocks, members, out, pool);
    fitSelectorEntries(blocks, selectorMembers, out, pool);
    return out;
}


// Trades a little error for cheaper codes: in stream order, a block takes
// its left or upper neighbour's endpoint, then selectors, when that adds at
// most `allowance` squared error (the slice codes repeats almost for free).
void preferNeighbours(const std::vector<BlockTexels>& blocks, SliceCodebooks& slice, uint32_t allowance) {
    Etc1sSliceIndices& s = slice.indices;
    for (uint32_t by = 0; by < s.blocksY; ++by)
        for (uint32_t bx = 0; bx < s.blocksX; ++bx) {
            const size_t i = size_t(by) * s.blocksX + bx;
            size_t neighbours[2];
            int count = 0;
            if (bx > 0) neighbours[count++] = i - 1;
            if (by > 0) neighbours[count++] = i - s.blocksX;
            auto error = [&](uint32_t e, uint32_t sel) {
                return blockError(blocks[i], slice.endpoints[e], slice.selectors[sel]);
            };
            const uint32_t limit = error(s.endpoints[i], s.selectors[i]) + allowance;
            for (int n = 0; n < count; ++n)
                if (error(s.endpoints[neighbours[n]], s.selectors[i]) <= limit) {
                    s.endpoints[i] = s.endpoints[neighbours[n]];
                    break;
                }
            for (int n = 0; n < count; ++n)
                if (error(s.endpoints[i], s.selectors[neighbours[n]]) <= limit) {
                    s.selectors[i] = s.selectors[neighbours[n]];
                    break;
                }
        }
}

// Numbers codebook entries in the order blocks first use them: a new entry
// is then usually the previous index plus one, and entries neighbouring in
// the codebook come from neighbouring blocks, so both DPCM codes stay small.
// Entries no block uses are dropped.
template <typename Entry>
void numberByFirstUse(std::vector<Entry>& book, std::vector<uint32_t>& indices) {
    std::vector<uint32_t> rank(book.size(), UINT32_MAX);
    std::vector<Entry> ordered;
    ordered.reserve(book.size());
    for (uint32_t i : indices)
        if (rank[i] == UINT32_MAX) rank[i] = uint32_t(ordered.size()), ordered.push_back(book[i]);
    for (uint32_t& i : indices) i = rank[i];
    book = std::move(ordered);
}

}  // namespace

int encodeEtc1s(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, bool alpha, int qualityLevel,
                bool /*srgb*/, Etc1sEncoded& out, WorkerPool& pool) {
    if (width == 0 || height == 0 || rgba.size() != size_t(width) * height * 4) return TEXCODEC_INVALID_VALUE;
    const uint32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    const int sliceCount = alpha ? 2 : 1;
    const uint32_t blocks = blocksX * blocksY;
    const uint32_t endpointClusters = codebookSize(kEndpointAnchors, qualityLevel, blocks, sliceCount),
                   selectorClusters = codebookSize(kSelectorAnchors, qualityLevel, blocks, sliceCount);
    std::vector<SliceCodebooks> slices;
    for (int s = 0; s < sliceCount; ++s) {
        const std::vector<BlockTexels> blocks = sliceBlocks(rgba, width, height, s == 1);
        slices.push_back(quantiseSlice(blocks, blocksX, blocksY, endpointClusters, selectorClusters, pool));
        preferNeighbours(blocks, slices.back(), neighbourAllowance(qualityLevel));
        numberByFirstUse(slices.back().endpoints, slices.back().indices.endpoints);
        numberByFirstUse(slices.back().selectors, slices.back().indices.selectors);
    }
    // One codebook of each kind for both slices: the alpha slice's entries follow.
    std::vector<Etc1sEndpoint> endpoints;
    std::vector<Etc1sSelectors> selectors;
    std::vector<Etc1sSliceIndices> indices;
    for (SliceCodebooks& slice : slices) {
        for (uint32_t& i : slice.indices.endpoints) i += uint32_t(endpoints.size());
        for (uint32_t& i : slice.indices.selectors) i += uint32_t(selectors.size());
        endpoints.insert(endpoints.end(), slice.endpoints.begin(), slice.endpoints.end());
        selectors.insert(selectors.end(), slice.selectors.begin(), slice.selectors.end());
        indices.push_back(std::move(slice.indices));
    }
    const std::vector<uint8_t> endpointBytes = writeEndpointCodebook(endpoints);
    const std::vector<uint8_t> selectorBytes = writeSelectorCodebook(selectors);
    std::vector<uint8_t> tables;
    std::vector<std::vector<uint8_t>> sliceBytes;
    writeSlices(indices, uint32_t(endpoints.size()), uint32_t(selectors.size()), tables, sliceBytes);

    std::vector<uint8_t>& g = out.globalData;
    g.clear();
    append16(g, uint16_t(endpoints.size()));
    append16(g, uint16_t(selectors.size()));
    append32(g, uint32_t(endpointBytes.size()));
    append32(g, uint32_t(selectorBytes.size()));
    append32(g, uint32_t(tables.size()));
    append32(g, 0);
    append32(g, 0);  // image flags: an I-frame
    append32(g, 0);
    append32(g, uint32_t(sliceBytes[0].size()));
    append32(g, alpha ? uint32_t(sliceBytes[0].size()) : 0);
    append32(g, alpha ? uint32_t(sliceBytes[1].size()) : 0);
    for (const std::vector<uint8_t>* section :
         std::initializer_list<const std::vector<uint8_t>*>{&endpointBytes, &selectorBytes, &tables})
        g.insert(g.end(), section->begin(), section->end());
    out.levelData.clear();
    for (const std::vector<uint8_t>& slice : sliceBytes) out.levelData.insert(out.levelData.end(), slice.begin(), slice.end());
    return TEXCODEC_SUCCESS;
}

}  // namespace vr::texcodec

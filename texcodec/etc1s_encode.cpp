// ETC1S/BasisLZ encoding: per-block fits, endpoint and selector codebooks by
// vector quantisation, then the BasisLZ streams.
#include <algorithm>
#include <cmath>

#include "texcodec/byte_io.h"
#include "texcodec/etc1s_cluster.h"
#include "texcodec/etc1s_codec.h"
#include "texcodec/etc1s_fit.h"
#include "texcodec/etc1s_order.h"
#include "texcodec/etc1s_rdo.h"
#include "texcodec/etc1s_refine.h"
#include "texcodec/etc1s_write.h"
#include "texcodec/for_each_index.h"
#include "texcodec/texcodec.h"

namespace vr::texcodec {
namespace {

// Codebook sizes grow geometrically with the quality level between anchors
// (level 1, 128, 255), as entries and as a share of the blocks: a small
// image has fewer blocks to pay each entry's bits. Both grow with the
// level, so their minimum does too: a higher level never has fewer entries.
// Tables hold at most 16383 symbols, the selector table 65 more than there
// are selectors: both slices together stay below that.
constexpr uint32_t kMaxCodebookEntries = 16128;
struct CodebookAnchors {
    double entries[3];
    double shareOfBlocks[3];
};
constexpr CodebookAnchors kEndpointAnchors = {{128, 2048, 4096}, {1.0, 1.0, 1.0}};
constexpr CodebookAnchors kSelectorAnchors = {{288, 4050, 16000}, {0.12, 0.255, 1.0}};

double between(const double anchors[3], int quality) {
    const int segment = quality <= 128 ? 0 : 1;
    const double t = double(quality - (segment ? 128 : 1)) / 127.0;
    return anchors[segment] * std::pow(anchors[segment + 1] / anchors[segment], t);
}

uint32_t codebookSize(const CodebookAnchors& anchors, int quality, uint32_t blocks, int slices) {
    const double size = std::min(between(anchors.entries, quality), between(anchors.shareOfBlocks, quality) * blocks);
    return std::clamp(uint32_t(std::lround(size)), 1u, std::min(blocks, kMaxCodebookEntries / uint32_t(slices)));
}

// Error per bit that blocks give up for cheaper codes, as a share of the
// slice's mean block error (so every image trades about the same dB per
// bit): much at low quality levels, little at the top.
constexpr double kRateWeights[3] = {0.12, 0.05, 0.02};

// How far a block's own endpoint may move its base from the mean. Where
// many blocks share each endpoint entry, the centred fits cluster better;
// where blocks come near keeping their own, the best one matters.
constexpr int kWideBaseShifts = 5;
constexpr uint32_t kBlocksPerEndpointForWideFits = 16;
int baseShifts(uint32_t blocks, uint32_t endpointClusters) {
    return blocks <= kBlocksPerEndpointForWideFits * endpointClusters ? kWideBaseShifts : 1;
}

size_t distinctEndpoints(const std::vector<Etc1sEndpoint>& endpoints) {
    std::vector<uint32_t> keys(endpoints.size());
    for (size_t i = 0; i < endpoints.size(); ++i)
        keys[i] = uint32_t(endpoints[i].r) | uint32_t(endpoints[i].g) << 8 | uint32_t(endpoints[i].b) << 16 |
                  uint32_t(endpoints[i].inten) << 24;
    std::sort(keys.begin(), keys.end());
    return size_t(std::unique(keys.begin(), keys.end()) - keys.begin());
}

// Each block's own best endpoint, as its darkest and brightest colours: the
// widest fits when they are few enough for every one to keep its own entry
// (masks, flat art), else the fits within `baseShifts`. The wide fits are
// a little more varied than the narrow ones: they are only tried where
// the narrow ones leave a fifth of the entries to spare.
std::vector<float> ownEndpointFeatures(const std::vector<BlockTexels>& blocks, uint32_t endpointClusters,
                                       int baseShifts, WorkerPool& pool) {
    std::vector<Etc1sEndpoint> own(blocks.size());
    forEachIndex(pool, blocks.size(), [&](size_t i) { own[i] = blockEndpoint(blocks[i], baseShifts); });
    if (baseShifts < kWideBaseShifts && distinctEndpoints(own) <= endpointClusters - endpointClusters / 5) {
        std::vector<Etc1sEndpoint> wide(blocks.size());
        forEachIndex(pool, blocks.size(), [&](size_t i) { wide[i] = blockEndpoint(blocks[i], kWideBaseShifts); });
        if (distinctEndpoints(wide) <= endpointClusters) own = std::move(wide);
    }
    std::vector<float> features(blocks.size() * 6);
    for (size_t i = 0; i < own.size(); ++i) endpointFeature(own[i], &features[i * 6]);
    return features;
}

// Lloyd iterations on the initial endpoint clusters run while their cost
// stays within this; the refinement on the true error does the rest.
constexpr uint64_t kLloydBudget = 50'000'000;
constexpr int kRefinementRounds = 1;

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

SliceCodebooks quantiseSlice(const std::vector<BlockTexels>& blocks, uint32_t blocksX, uint32_t blocksY,
                             uint32_t endpointClusters, uint32_t selectorClusters, int baseShifts, WorkerPool& pool) {
    const size_t count = blocks.size();
    const std::vector<float> features = ownEndpointFeatures(blocks, endpointClusters, baseShifts, pool);

    SliceCodebooks out;
    out.indices.blocksX = blocksX;
    out.indices.blocksY = blocksY;
    std::vector<float> centroids;
    out.indices.endpoints = clusterPoints(features, 6, endpointClusters, kLloydBudget, centroids, pool);
    // Each cluster's endpoint straight from its centroid; the refinement
    // fits it to its blocks once they have selectors.
    out.endpoints.resize(centroids.size() / 6);
    for (size_t e = 0; e < out.endpoints.size(); ++e) out.endpoints[e] = endpointNear(&centroids[e * 6]);

    // Each block's ideal selectors for its endpoint, as the modifiers they
    // pick: blocks of little contrast then sit close together whatever
    // their selectors, and take few entries.
    std::vector<float> selectorPoints(count * 16);
    forEachIndex(pool, count, [&](size_t i) {
        const Etc1sEndpoint& endpoint = out.endpoints[out.indices.endpoints[i]];
        uint32_t error;
        const Etc1sSelectors ideal = bestSelectors(endpoint, blocks[i], error);
        for (int t = 0; t < 16; ++t)
            selectorPoints[i * 16 + t] = float(kEtc1Modifiers[endpoint.inten][selectorAt(ideal, t)]);
    });
    out.indices.selectors = clusterPoints(selectorPoints, 16, selectorClusters, 0, centroids, pool);
    out.selectors.resize(centroids.size() / 16);
    fitSelectorEntries(blocks, out, pool);
    refineCodebooks(blocks, features, kRefinementRounds, out, pool);
    return out;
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
    const int shifts = baseShifts(blocks, endpointClusters);
    std::vector<SliceCodebooks> slices;
    for (int s = 0; s < sliceCount; ++s) {
        const std::vector<BlockTexels> blocks = sliceBlocks(rgba, width, height, s == 1);
        slices.push_back(quantiseSlice(blocks, blocksX, blocksY, endpointClusters, selectorClusters, shifts, pool));
        reuseCheapCodes(blocks, float(between(kRateWeights, qualityLevel)), slices.back());
        // The entries refit to the blocks that now use them.
        refitEndpoints(blocks, slices.back(), pool);
        fitSelectorEntries(blocks, slices.back(), pool);
        numberByFirstUse(slices.back().endpoints, slices.back().indices.endpoints);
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
    std::vector<std::vector<uint32_t>*> selectorIndices;
    for (Etc1sSliceIndices& s : indices) selectorIndices.push_back(&s.selectors);
    orderSelectorCodebook(selectors, selectorIndices);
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

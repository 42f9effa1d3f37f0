/*
 * Fits ETC1S endpoints and selectors to 4x4 RGB blocks by trying candidates and summing squared
 * error. A mean colour seeds the endpoint search, which scores 24 pairs of base and intensity
 * table over a whole group of blocks. For a given endpoint, the selector search then handles one
 * block at a time and packs the closest of the four colours for each texel. No state is kept
 * between calls.
 */
#include "texcodec/etc1s_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vr::texcodec {
namespace {

// Summed error of the texels against four candidate colours.
uint64_t candidateError(const Etc1sEndpoint& e, std::span<const BlockTexels* const> blocks, uint64_t bound) {
    uint8_t colors[4][3];
    endpointColors(e, colors);
    uint64_t total = 0;
    for (const BlockTexels* b : blocks) {
        for (int i = 0; i < 16; ++i) {
            uint32_t best = std::numeric_limits<uint32_t>::max();
            for (int s = 0; s < 4; ++s) {
                const int dr = b->rgb[i][0] - colors[s][0], dg = b->rgb[i][1] - colors[s][1],
                          db = b->rgb[i][2] - colors[s][2];
                best = std::min(best, uint32_t(dr * dr + dg * dg + db * db));
            }
            total += best;
        }
        // The total only grows, so once it reaches the bound this candidate can't win and the
        // remaining blocks are skipped. The result is then a partial sum, good only for comparing
        // with the bound.
        if (total >= bound) break;
    }
    return total;
}

}  // namespace

void blockMean(const BlockTexels& block, float mean[3]) {
    for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int i = 0; i < 16; ++i) sum += block.rgb[i][c];
        mean[c] = float(sum) / 16.0f;
    }
}

Etc1sSelectors bestSelectors(const Etc1sEndpoint& endpoint, const BlockTexels& block, uint32_t& error) {
    uint8_t colors[4][3];
    endpointColors(endpoint, colors);
    Etc1sSelectors selectors = 0;
    error = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t best = std::numeric_limits<uint32_t>::max();
        int chosen = 0;
        for (int s = 0; s < 4; ++s) {
            const int dr = block.rgb[i][0] - colors[s][0], dg = block.rgb[i][1] - colors[s][1],
                      db = block.rgb[i][2] - colors[s][2];
            const uint32_t e = uint32_t(dr * dr + dg * dg + db * db);
            if (e < best) best = e, chosen = s;
        }
        // Texel i owns bits 2i and 2i+1, so selector 2 at texel 3 adds 2 << 6 = 128.
        selectors |= uint32_t(chosen) << (2 * i);
        error += best;
    }
    return selectors;
}

Etc1sEndpoint bestEndpoint(std::span<const BlockTexels* const> blocks, const float mean[3]) {
    // The base sits near the mean (the modifiers are symmetric); clamping
    // near black or white makes a shifted base worth trying too.
    int base[3];
    // A mean of 100 gives 12.16 and rounds to 12, so the bases tried are 11, 12 and 13.
    for (int c = 0; c < 3; ++c) base[c] = std::clamp(int(std::lround(mean[c] * 31.0f / 255.0f)), 0, 31);
    Etc1sEndpoint best;
    uint64_t bestError = std::numeric_limits<uint64_t>::max();
    for (int shift = -1; shift <= 1; ++shift) {
        Etc1sEndpoint e;
        e.r = uint8_t(std::clamp(base[0] + shift, 0, 31));
        e.g = uint8_t(std::clamp(base[1] + shift, 0, 31));
        e.b = uint8_t(std::clamp(base[2] + shift, 0, 31));
        for (int t = 0; t < 8; ++t) {
            e.inten = uint8_t(t);
            const uint64_t error = candidateError(e, blocks, bestError);
            // Ties keep the earlier candidate, that is the lower shift and then the lower table.
            if (error < bestError) bestError = error, best = e;
        }
    }
    return best;
}

}  // namespace vr::texcodec

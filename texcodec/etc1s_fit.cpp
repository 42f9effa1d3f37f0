#include "texcodec/etc1s_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace vr::texcodec {
namespace {

// The endpoint that reproduces one colour best: channels are independent
// once the table and the selector are chosen.
Etc1sEndpoint solidEndpoint(const uint8_t color[3]) {
    const SolidChoices& table = solidChoices(5);
    Etc1sEndpoint best;
    uint32_t bestError = UINT32_MAX;
    for (int inten = 0; inten < 8; ++inten)
        for (int s = 0; s < 4; ++s) {
            const SolidChoice& r = table[inten][s][color[0]];
            const SolidChoice& g = table[inten][s][color[1]];
            const SolidChoice& b = table[inten][s][color[2]];
            const uint32_t error = uint32_t(r.error) + g.error + b.error;
            if (error < bestError) bestError = error, best = {r.base, g.base, b.base, uint8_t(inten)};
        }
    return best;
}

bool isSolid(const BlockTexels& block) {
    for (int t = 1; t < 16; ++t)
        if (block.rgb[t][0] != block.rgb[0][0] || block.rgb[t][1] != block.rgb[0][1] || block.rgb[t][2] != block.rgb[0][2])
            return false;
    return true;
}

// The mean colour of a block.
void blockMean(const BlockTexels& block, float mean[3]) {
    for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int i = 0; i < 16; ++i) sum += block.rgb[i][c];
        mean[c] = float(sum) / 16.0f;
    }
}

// Candidates measured exactly, best estimates first, and how many of the
// best measured ones are polished.
constexpr int kMeasured = 4, kPolished = 2;

// The endpoint with the least error for the gathered texels among the
// tables within `tables` of `around`'s and, per channel, the bases within
// `bases` of its own.
Etc1sEndpoint bestEndpointNear(const SelectorStats& stats, const Etc1sEndpoint& around, int tables, int bases) {
    Etc1sEndpoint best = around;
    int64_t bestError = INT64_MAX;
    const int centre[3] = {around.r, around.g, around.b};
    for (int inten = std::max(0, around.inten - tables); inten <= std::min(7, around.inten + tables); ++inten) {
        Etc1sEndpoint candidate;
        candidate.inten = uint8_t(inten);
        uint8_t* channel[3] = {&candidate.r, &candidate.g, &candidate.b};
        int64_t total = 0;
        for (int c = 0; c < 3; ++c) {
            int64_t channelBest = INT64_MAX;
            for (int base = std::max(0, centre[c] - bases); base <= std::min(31, centre[c] + bases); ++base) {
                int64_t error = 0;
                for (int s = 0; s < 4; ++s) {
                    const int64_t x = std::clamp(expand5(base) + kEtc1Modifiers[inten][s], 0, 255);
                    error += stats.squares[s][c] + stats.errorLessSquares(s, c, x);
                }
                if (error < channelBest) channelBest = error, *channel[c] = uint8_t(base);
            }
            total += channelBest;
        }
        if (total < bestError) bestError = total, best = candidate;
    }
    return best;
}

bool isGrey(const BlockTexels& block) {
    for (const uint8_t* t : block.rgb)
        if (t[0] != t[1] || t[1] != t[2]) return false;
    return true;
}

// Alternates a block's best selectors for an endpoint with the best bases
// near its own for those selectors (same table), while the error falls:
// each channel then finds a base of its own, where the candidates move all
// channels alike. `error` starts as the endpoint's error and gets that of
// the endpoint returned.
constexpr int kPolishSteps = 2, kPolishBases = 2;
Etc1sEndpoint polished(const BlockTexels& block, Etc1sEndpoint endpoint, Etc1sSelectors selectors, uint32_t& error) {
    for (int step = 0; step < kPolishSteps; ++step) {
        SelectorStats stats;
        stats.add(block, selectors);
        const Etc1sEndpoint next = bestEndpointNear(stats, endpoint, 0, kPolishBases);
        uint32_t nextError;
        const Etc1sSelectors nextSelectors = bestSelectors(next, block, nextError);
        if (nextError >= error) break;
        endpoint = next, selectors = nextSelectors, error = nextError;
    }
    return endpoint;
}

}  // namespace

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

void SelectorStats::add(const BlockTexels& block, Etc1sSelectors selectors) {
    for (int t = 0; t < 16; ++t) {
        const int s = selectorAt(selectors, t);
        ++count[s];
        for (int c = 0; c < 3; ++c) {
            const int v = block.rgb[t][c];
            sum[s][c] += v;
            squares[s][c] += v * v;
        }
    }
}

Etc1sEndpoint bestEndpointFor(const SelectorStats& stats) { return bestEndpointNear(stats, Etc1sEndpoint{}, 7, 31); }

Etc1sEndpoint blockEndpoint(const BlockTexels& block, int baseShifts) {
    // Candidates shift the base from the block's mean colour by up to
    // `baseShifts` steps (a block of mostly one value with a few others wants
    // its base well off the mean). Each is ranked on the texels' channel sums against the sums
    // of its four decoded (clamped) colours, exact for grey, and the best
    // few are measured exactly.
    if (isSolid(block)) return solidEndpoint(block.rgb[0]);
    float mean[3];
    blockMean(block, mean);
    int sums[16];
    for (int t = 0; t < 16; ++t) sums[t] = block.rgb[t][0] + block.rgb[t][1] + block.rgb[t][2];
    int centre[3];
    for (int c = 0; c < 3; ++c) centre[c] = int(std::lround(mean[c] * 31.0f / 255.0f));
    struct Candidate {
        int64_t estimate;
        Etc1sEndpoint endpoint;
    };
    baseShifts = std::clamp(baseShifts, 0, kMaxBaseShifts);
    Candidate candidates[(2 * kMaxBaseShifts + 1) * 8];
    int count = 0;
    for (int shift = -baseShifts; shift <= baseShifts; ++shift) {
        Etc1sEndpoint e;
        uint8_t* channel[3] = {&e.r, &e.g, &e.b};
        int base[3];
        for (int c = 0; c < 3; ++c) {
            *channel[c] = uint8_t(std::clamp(centre[c] + shift, 0, 31));
            base[c] = expand5(*channel[c]);
        }
        for (int table = 0; table < 8; ++table) {
            int levels[4];
            for (int s = 0; s < 4; ++s) {
                levels[s] = 0;
                for (int c = 0; c < 3; ++c) levels[s] += std::clamp(base[c] + kEtc1Modifiers[table][s], 0, 255);
            }
            int64_t estimate = 0;
            for (int t = 0; t < 16; ++t) {
                int best = INT32_MAX;
                for (int s = 0; s < 4; ++s) best = std::min(best, (sums[t] - levels[s]) * (sums[t] - levels[s]));
                estimate += best;
            }
            e.inten = uint8_t(table);
            candidates[count++] = {estimate, e};
        }
    }
    // The estimate is exact for grey; a coloured block's best measured
    // candidates are polished, each from where it starts.
    const bool grey = isGrey(block);
    Etc1sEndpoint best = candidates[0].endpoint;
    uint32_t bestError = UINT32_MAX;
    auto measureBest = [&](Candidate* first, Candidate* last) {
        const int measured = int(std::min<std::ptrdiff_t>(last - first, kMeasured));
        std::partial_sort(first, first + measured, last,
                          [](const Candidate& a, const Candidate& b) { return a.estimate < b.estimate; });
        struct Measured {
            uint32_t error;
            Etc1sEndpoint endpoint;
            Etc1sSelectors selectors;
        };
        Measured exact[kMeasured];  // by error, least first
        for (int k = 0; k < measured; ++k) {
            exact[k].endpoint = first[k].endpoint;
            exact[k].selectors = bestSelectors(exact[k].endpoint, block, exact[k].error);
            for (int j = k; j > 0 && exact[j].error < exact[j - 1].error; --j) std::swap(exact[j], exact[j - 1]);
        }
        for (int k = 0; k < measured; ++k) {
            Measured& m = exact[k];
            if (!grey && k < kPolished) m.endpoint = polished(block, m.endpoint, m.selectors, m.error);
            if (m.error < bestError) bestError = m.error, best = m.endpoint;
        }
    };
    // The estimate misranks coloured blocks, the more so the more shifts
    // there are: the best of the shifts next to the mean are measured too,
    // so that wider fits are never worse than narrow ones.
    if (!grey && baseShifts > 1) measureBest(candidates + (baseShifts - 1) * 8, candidates + (baseShifts + 2) * 8);
    measureBest(candidates, candidates + count);
    return best;
}

}  // namespace vr::texcodec

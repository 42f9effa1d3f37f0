/*
 * Builds the lookup tables that endpoint and weight fitting reads. The ladders of all modes and
 * the weight table are filled together on the first call that needs either. The single-value
 * tables start from a mode's ladder and try every pair of ranks at each weight, so they are built
 * one mode at a time. The pointers and references handed out stay valid until static destruction.
 */
#include "texcodec/uastc_quant.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "texcodec/uastc_block.h"

namespace vr::texcodec {

namespace {

EndpointLadder makeLadder(const UastcMode& m) {
    EndpointLadder ladder{};
    ladder.count = endpointLevels(m);
    int codes[256];
    for (int c = 0; c < ladder.count; ++c) codes[c] = c;
    std::sort(codes, codes + ladder.count, [&](int a, int b) { return unquantEndpoint(m, a) < unquantEndpoint(m, b); });
    for (int r = 0; r < ladder.count; ++r) {
        ladder.code[r] = uint8_t(codes[r]);
        ladder.value[r] = unquantEndpoint(m, codes[r]);
    }
    // The rank never moves back, since the nearest rank cannot fall as v grows. The <= sends ties
    // to the higher value (with 10 and 12 stored, 11 takes 12) and steps past equal neighbours,
    // where < would stall.
    for (int v = 0, r = 0; v < 256; ++v) {
        while (r + 1 < ladder.count && std::abs(ladder.value[r + 1] - v) <= std::abs(ladder.value[r] - v)) ++r;
        ladder.nearestRank[v] = uint8_t(r);
    }
    return ladder;
}

struct Ladders {
    EndpointLadder mode[kUastcModeCount];
    uint8_t weight[6][65];
    Ladders() {
        for (int m = 0; m < kUastcModeCount; ++m)
            if (m != kUastcSolidMode) mode[m] = makeLadder(kUastcModes[m]);
        for (int bits = 1; bits <= 5; ++bits)
            for (int position = 0, w = 0; position <= 64; ++position) {
                const int top = (1 << bits) - 1;
                while (w < top && std::abs(unquantWeight(bits, w + 1) - position) <= std::abs(unquantWeight(bits, w) - position))
                    ++w;
                weight[bits][position] = uint8_t(w);
            }
    }
};
// Built on first use rather than when the library is loaded.
const Ladders& ladders() {
    static const Ladders tables;
    return tables;
}

// Needs a mode with a filled ladder, so not kUastcSolidMode.
std::vector<SingleValueFit> makeSingleValueFits(int mode) {
    const UastcMode& m = kUastcModes[mode];
    const EndpointLadder& ladder = ladders().mode[mode];
    const int levels = 1 << m.weightBits;
    std::vector<SingleValueFit> fits(size_t(levels) * 256);
    for (int w = 0; w < levels; ++w) {
        // The closest pair of ranks that decodes to each value, where any does.
        int spread[256];
        SingleValueFit reach[256];
        // 256 marks a value no pair reaches, as a real spread is at most 255.
        std::fill(spread, spread + 256, 256);
        const int weight = unquantWeight(m.weightBits, w);
        for (int lo = 0; lo < ladder.count; ++lo)
            for (int hi = 0; hi < ladder.count; ++hi) {
                const int v = interpolateUastc(ladder.value[lo], ladder.value[hi], weight);
                const int s = std::abs(ladder.value[hi] - ladder.value[lo]);
                if (s < spread[v]) {
                    spread[v] = s;
                    reach[v] = {uint8_t(lo), uint8_t(hi), 0};
                }
            }
        // Unreachable targets borrow the nearest reachable value, the lower on a tie: if 98 and
        // 102 are the closest to 100, it takes the ranks for 98 with error 2.
        for (int target = 0; target < 256; ++target) {
            int best = -1;
            for (int v = 0; v < 256; ++v)
                if (spread[v] < 256 && (best < 0 || std::abs(v - target) < std::abs(best - target))) best = v;
            fits[size_t(w) * 256 + target] = {reach[best].lo, reach[best].hi, uint8_t(std::abs(best - target))};
        }
    }
    return fits;
}

}  // namespace

// Threads may call this at once: one builds the mode's table while others asking for that mode
// wait.
const SingleValueFit* singleValueFits(int mode) {
    static std::once_flag built[kUastcModeCount];
    static std::vector<SingleValueFit> tables[kUastcModeCount];
    std::call_once(built[mode], [mode] { tables[mode] = makeSingleValueFits(mode); });
    return tables[mode].data();
}

const EndpointLadder& endpointLadder(int mode) { return ladders().mode[mode]; }

const uint8_t* nearestWeight(int weightBits) { return ladders().weight[weightBits]; }

}  // namespace vr::texcodec

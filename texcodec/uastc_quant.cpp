#include "texcodec/uastc_quant.h"

#include <algorithm>
#include <cstdlib>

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

}  // namespace

const EndpointLadder& endpointLadder(int mode) { return ladders().mode[mode]; }

const uint8_t* nearestWeight(int weightBits) { return ladders().weight[weightBits]; }

}  // namespace vr::texcodec

#include "texcodec/uastc_mode_fit.h"

#include <utility>

#include "texcodec/uastc_quant.h"

namespace vr::texcodec {

namespace {

constexpr int kLuminance = 4;  // source of the L channel: the mean of R, G and B

// The source channel (R, G, B, A or luminance) of each mode channel.
int channelSource(const UastcMode& m, int k) { return m.channels == 2 ? (k == 0 ? kLuminance : 3) : k; }

// Mode channels of each weight plane.
struct Planes {
    int channel[2][4];
    int count[2] = {0, 0};
};

Planes planesOf(int mode, int csel) {
    const UastcMode& m = kUastcModes[mode];
    const int second = m.planes == 1 ? -1 : mode == 17 ? 1 : csel;
    Planes planes;
    for (int k = 0; k < m.channels; ++k) {
        const int p = k == second ? 1 : 0;
        planes.channel[p][planes.count[p]++] = k;
    }
    return planes;
}

uint8_t& endpointCode(const UastcMode& m, UastcBlock& b, int subset, int channel, int end) {
    return b.endpoints[(subset * m.channels + channel) * 2 + end];
}

// The anchor texel of each subset and plane stores its weight without the top
// bit: where that bit is set, swap the endpoints and invert the weights (the
// weight values are symmetric, and so is the interpolation).
void fixAnchors(const UastcMode& m, const Planes& planes, UastcBlock& b) {
    int anchorTexels[3];
    anchors(b.mode, b.pattern, anchorTexels);
    const uint8_t* map = subsetMap(b.mode, b.pattern);
    const int top = (1 << m.weightBits) - 1;
    for (int s = 0; s < m.subsets; ++s)
        for (int p = 0; p < m.planes; ++p) {
            if (b.weights[p][anchorTexels[s]] <= top / 2) continue;
            for (int k = 0; k < planes.count[p]; ++k) {
                const int ch = planes.channel[p][k];
                std::swap(endpointCode(m, b, s, ch, 0), endpointCode(m, b, s, ch, 1));
            }
            for (int i = 0; i < 16; ++i)
                if (map[i] == s) b.weights[p][i] = uint8_t(top - b.weights[p][i]);
        }
}

}  // namespace

Candidate fitMode(const uint8_t rgba[64], int mode, int pattern, int csel, const FitEffort& effort) {
    const UastcMode& m = kUastcModes[mode];
    const EndpointLadder& ladder = endpointLadder(mode);
    Candidate c;
    c.block.mode = uint8_t(mode);
    c.block.pattern = uint8_t(pattern);
    c.block.csel = uint8_t(m.hasComponentSelect ? csel : 0);
    const Planes planes = planesOf(mode, csel);
    const uint8_t* map = subsetMap(mode, pattern);
    for (int s = 0; s < m.subsets; ++s) {
        int texels[16], n = 0;
        for (int i = 0; i < 16; ++i)
            if (map[i] == s) texels[n++] = i;
        for (int p = 0; p < m.planes; ++p) {
            FitTargets t;
            t.count = n;
            t.channels = planes.count[p];
            for (int k = 0; k < t.channels; ++k) {
                const int source = channelSource(m, planes.channel[p][k]);
                t.channelWeight[k] = source == kLuminance ? 3.0f : 1.0f;
                for (int i = 0; i < n; ++i) {
                    const uint8_t* px = rgba + 4 * texels[i];
                    t.value[i][k] = source == kLuminance ? float(px[0] + px[1] + px[2]) / 3.0f : float(px[source]);
                }
            }
            const LineFit fit = fitLine(t, mode, effort);
            for (int k = 0; k < t.channels; ++k) {
                endpointCode(m, c.block, s, planes.channel[p][k], 0) = ladder.code[fit.lo[k]];
                endpointCode(m, c.block, s, planes.channel[p][k], 1) = ladder.code[fit.hi[k]];
            }
            for (int i = 0; i < n; ++i) c.block.weights[p][texels[i]] = fit.weight[i];
        }
    }
    fixAnchors(m, planes, c.block);
    c.error = blockError(c.block, rgba);
    return c;
}

long blockError(const UastcBlock& block, const uint8_t rgba[64]) {
    uint8_t decoded[64];
    decodeUastc(block, decoded);
    long error = 0;
    for (int i = 0; i < 64; ++i) {
        const int d = decoded[i] - rgba[i];
        error += d * d;
    }
    return error;
}

}  // namespace vr::texcodec

#include "texcodec/uastc_partition.h"

#include <algorithm>
#include <cmath>

#include "texcodec/uastc_block.h"

namespace vr::texcodec {

namespace {

// Sums of a set of texels, their values and the products of their values.
struct Moments {
    float n = 0;
    float sum[4] = {};
    float product[4][4] = {};
};

void add(Moments& m, const float* v, int channels) {
    m.n += 1;
    for (int a = 0; a < channels; ++a) {
        m.sum[a] += v[a];
        for (int b = a; b < channels; ++b) m.product[a][b] += v[a] * v[b];
    }
}

Moments difference(const Moments& a, const Moments& b, int channels) {
    Moments d;
    d.n = a.n - b.n;
    for (int i = 0; i < channels; ++i) {
        d.sum[i] = a.sum[i] - b.sum[i];
        for (int j = i; j < channels; ++j) d.product[i][j] = a.product[i][j] - b.product[i][j];
    }
    return d;
}

// Spread left after removing the principal direction: the trace of the
// scatter matrix less its largest eigenvalue. The power iteration's estimate
// of that eigenvalue is never above it, so the margin keeps this a bound.
float residual(const Moments& m, int channels) {
    if (m.n < 2) return 0;
    float scatter[4][4];
    float trace = 0;
    for (int a = 0; a < channels; ++a)
        for (int b = a; b < channels; ++b) {
            scatter[a][b] = scatter[b][a] = m.product[a][b] - m.sum[a] * m.sum[b] / m.n;
            if (a == b) trace += scatter[a][a];
        }
    if (trace <= 0) return 0;
    int widest = 0;
    for (int a = 1; a < channels; ++a)
        if (scatter[a][a] > scatter[widest][widest]) widest = a;
    float axis[4];
    for (int a = 0; a < channels; ++a) axis[a] = scatter[widest][a];
    float largest = scatter[widest][widest];
    for (int iteration = 0; iteration < 6; ++iteration) {
        float next[4] = {}, length = 0, norm = 0;
        for (int a = 0; a < channels; ++a) {
            for (int b = 0; b < channels; ++b) next[a] += scatter[a][b] * axis[b];
            length += next[a] * next[a];
            norm += axis[a] * axis[a];
        }
        if (length <= 1e-20f || norm <= 1e-20f) break;
        largest = std::max(largest, std::sqrt(length / norm));
        const float scale = 1.0f / std::sqrt(length);
        for (int a = 0; a < channels; ++a) axis[a] = next[a] * scale;
    }
    return std::max(0.0f, (trace - largest) * 0.97f);
}

}  // namespace

void partitionBounds(const float value[16][4], int channels, int mode, float bound[]) {
    const UastcMode& m = kUastcModes[mode];
    Moments whole;
    for (int i = 0; i < 16; ++i) add(whole, value[i], channels);
    for (int p = 0; p < m.patternCount; ++p) {
        const uint8_t* map = subsetMap(mode, p);
        Moments subset[3];
        for (int i = 0; i < 16; ++i)
            if (map[i] > 0) add(subset[map[i]], value[i], channels);
        Moments rest = whole;
        for (int s = 1; s < m.subsets; ++s) rest = difference(rest, subset[s], channels);
        float total = residual(rest, channels);
        for (int s = 1; s < m.subsets; ++s) total += residual(subset[s], channels);
        bound[p] = total;
    }
}

float lineBound(const float value[16][4], int channels) {
    Moments whole;
    for (int i = 0; i < 16; ++i) add(whole, value[i], channels);
    return residual(whole, channels);
}

}  // namespace vr::texcodec

#include "texcodec/uastc_partition.h"

#include <algorithm>
#include <cmath>

#include "texcodec/principal_axis.h"
#include "texcodec/uastc_block.h"

namespace vr::texcodec {

namespace {

// Sums over a set of texels: their count, values and products of values
// (the pairs a <= b), flat so that adding a texel is adding two arrays.
constexpr int kMomentCount = 15;
struct Moments {
    float m[kMomentCount] = {};
    float n() const { return m[0]; }
    float sum(int a) const { return m[1 + a]; }
    float product(int a, int b) const { return m[5 + pairIndex(a, b)]; }
    static int pairIndex(int a, int b) {  // a <= b
        constexpr int first[4] = {0, 4, 7, 9};
        return first[a] + b - a;
    }
};

Moments texelMoments(const float* v, int channels) {
    Moments t;
    t.m[0] = 1;
    for (int a = 0; a < channels; ++a) {
        t.m[1 + a] = v[a];
        for (int b = a; b < channels; ++b) t.m[5 + Moments::pairIndex(a, b)] = v[a] * v[b];
    }
    return t;
}

void add(Moments& to, const Moments& t) {
    for (int i = 0; i < kMomentCount; ++i) to.m[i] += t.m[i];
}

Moments difference(const Moments& a, const Moments& b) {
    Moments d;
    for (int i = 0; i < kMomentCount; ++i) d.m[i] = a.m[i] - b.m[i];
    return d;
}

// Spread left after removing the principal direction: the trace of the
// scatter matrix less its largest eigenvalue. That eigenvalue is estimated
// by the Rayleigh quotient after a few power steps, which is never above it;
// the margin keeps the result a bound where the steps have not converged.
float residual(const Moments& m, int channels) {
    if (m.n() < 2) return 0;
    float scatter[4][4];
    float trace = 0;
    const float inverseCount = 1.0f / m.n();
    for (int a = 0; a < channels; ++a)
        for (int b = a; b < channels; ++b) {
            scatter[a][b] = scatter[b][a] = m.product(a, b) - m.sum(a) * m.sum(b) * inverseCount;
            if (a == b) trace += scatter[a][a];
        }
    if (trace <= 0) return 0;
    int widest = 0;
    for (int a = 1; a < channels; ++a)
        if (scatter[a][a] > scatter[widest][widest]) widest = a;
    // Starting from the widest channel's row; scaled by the trace so that
    // the steps stay in range.
    float axis[4];
    const float scale = 1.0f / trace;
    for (int a = 0; a < channels; ++a) axis[a] = scatter[widest][a] * scale;
    float image[4];
    for (int step = 0; step < 3; ++step) {
        for (int a = 0; a < channels; ++a) {
            image[a] = 0;
            for (int b = 0; b < channels; ++b) image[a] += scatter[a][b] * axis[b];
        }
        for (int a = 0; a < channels; ++a) axis[a] = image[a] * scale;
    }
    float numerator = 0, denominator = 0;
    for (int a = 0; a < channels; ++a) {
        float row = 0;
        for (int b = 0; b < channels; ++b) row += scatter[a][b] * axis[b];
        numerator += axis[a] * row;
        denominator += axis[a] * axis[a];
    }
    const float largest = denominator > 1e-30f ? numerator / denominator : scatter[widest][widest];
    return std::max(0.0f, (trace - std::max(largest, scatter[widest][widest])) * 0.97f);
}

// Texels on the far side of the mean along the principal direction.
template <int N>
unsigned splitMask(const float value[16][4]) {
    float mean[N] = {};
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < N; ++k) mean[k] += value[i][k] * (1.0f / 16.0f);
    float axis[N];
    principalAxis<N>(value, 16, mean, axis);
    unsigned mask = 0;
    for (int i = 0; i < 16; ++i) {
        float along = 0;
        for (int k = 0; k < N; ++k) along += (value[i][k] - mean[k]) * axis[k];
        if (along > 0) mask |= 1u << i;
    }
    return mask;
}

unsigned splitMask(const float value[16][4], int channels) {
    switch (channels) {
    case 2: return splitMask<2>(value);
    case 3: return splitMask<3>(value);
    default: return splitMask<4>(value);
    }
}

// The `count` two-subset patterns whose subsets differ from the split in the
// fewest texels (either way round), fewest first.
int shortlistPatterns(unsigned split, int mode, int count, int pattern[]) {
    const UastcMode& m = kUastcModes[mode];
    int mismatch[30];
    for (int p = 0; p < m.patternCount; ++p) {
        const uint8_t* map = subsetMap(mode, p);
        unsigned mask = 0;
        for (int i = 0; i < 16; ++i) mask |= unsigned(map[i]) << i;
        const int differ = __builtin_popcount(mask ^ split);
        mismatch[p] = std::min(differ, 16 - differ);
        pattern[p] = p;
    }
    std::stable_sort(pattern, pattern + m.patternCount, [&](int a, int b) { return mismatch[a] < mismatch[b]; });
    return count;
}

}  // namespace

int rankPatterns(const float value[16][4], int channels, int mode, int shortlist, int pattern[30], float bound[30]) {
    const UastcMode& m = kUastcModes[mode];
    int count = m.patternCount;
    if (m.subsets == 2 && shortlist < count) {
        count = shortlistPatterns(splitMask(value, channels), mode, shortlist, pattern);
    } else {
        for (int p = 0; p < count; ++p) pattern[p] = p;
    }
    Moments texel[16], whole;
    for (int i = 0; i < 16; ++i) {
        texel[i] = texelMoments(value[i], channels);
        add(whole, texel[i]);
    }
    float byPattern[30];
    for (int c = 0; c < count; ++c) {
        const uint8_t* map = subsetMap(mode, pattern[c]);
        Moments subset[3];
        for (int i = 0; i < 16; ++i)
            if (map[i] > 0) add(subset[map[i]], texel[i]);
        Moments rest = whole;
        for (int s = 1; s < m.subsets; ++s) rest = difference(rest, subset[s]);
        float total = residual(rest, channels);
        for (int s = 1; s < m.subsets; ++s) total += residual(subset[s], channels);
        byPattern[pattern[c]] = total;
    }
    std::sort(pattern, pattern + count, [&](int a, int b) {
        return byPattern[a] < byPattern[b] || (byPattern[a] == byPattern[b] && a < b);
    });
    for (int c = 0; c < count; ++c) bound[c] = byPattern[pattern[c]];
    return count;
}

float lineBound(const float value[16][4], int channels) {
    Moments whole;
    for (int i = 0; i < 16; ++i) add(whole, texelMoments(value[i], channels));
    return residual(whole, channels);
}

}  // namespace vr::texcodec

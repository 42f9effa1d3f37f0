#include "texcodec/uastc_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "texcodec/uastc_block.h"

namespace vr::texcodec {

namespace {

int nearestRank(const EndpointLadder& ladder, float v) {
    return ladder.nearestRank[int(std::clamp(v, 0.0f, 255.0f) + 0.5f)];
}

// Direction of the targets' widest spread (unit length; any unit vector when
// they do not spread).
void principalAxis(const FitTargets& t, const float mean[4], float axis[4]) {
    const int n = t.channels;
    float cov[4][4] = {};
    for (int i = 0; i < t.count; ++i) {
        float d[4];
        for (int k = 0; k < n; ++k) d[k] = t.value[i][k] - mean[k];
        for (int a = 0; a < n; ++a)
            for (int b = a; b < n; ++b) cov[a][b] += d[a] * d[b];
    }
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < a; ++b) cov[a][b] = cov[b][a];
    // Power iteration from the row of the widest channel, which is never
    // orthogonal to the principal direction unless the spread is zero.
    int widest = 0;
    for (int k = 1; k < n; ++k)
        if (cov[k][k] > cov[widest][widest]) widest = k;
    for (int k = 0; k < n; ++k) axis[k] = cov[widest][k];
    for (int iteration = 0; iteration < 8; ++iteration) {
        float next[4] = {}, length = 0;
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b < n; ++b) next[a] += cov[a][b] * axis[b];
            length += next[a] * next[a];
        }
        if (length <= 1e-20f) break;
        length = 1.0f / std::sqrt(length);
        for (int k = 0; k < n; ++k) axis[k] = next[k] * length;
    }
    float length = 0;
    for (int k = 0; k < n; ++k) length += axis[k] * axis[k];
    if (length <= 1e-20f) {
        for (int k = 0; k < n; ++k) axis[k] = 1.0f;
        length = float(n);
    }
    length = 1.0f / std::sqrt(length);
    for (int k = 0; k < n; ++k) axis[k] *= length;
}

// State of one fit: the weights' values and the current endpoint values.
struct Fit {
    const FitTargets& t;
    const EndpointLadder& ladder;
    int weightBits;
    int levels;
    int weightValue[32];

    Fit(const FitTargets& targets, const EndpointLadder& l, int bits)
        : t(targets), ladder(l), weightBits(bits), levels(1 << bits) {
        for (int w = 0; w < levels; ++w) weightValue[w] = unquantWeight(bits, w);
    }

    // Gives each texel the weight that decodes nearest to it for endpoints
    // at the given ranks; returns the error.
    float assignWeights(const uint8_t lo[4], const uint8_t hi[4], uint8_t weight[16]) const {
        const int n = t.channels;
        int low[4], high[4];
        float direction[4], length = 0;
        for (int k = 0; k < n; ++k) {
            low[k] = ladder.value[lo[k]];
            high[k] = ladder.value[hi[k]];
            direction[k] = float(high[k] - low[k]) * t.channelWeight[k];
            length += float(high[k] - low[k]) * direction[k];
        }
        int palette[32][4];
        for (int w = 0; w < levels; ++w)
            for (int k = 0; k < n; ++k) palette[w][k] = interpolateUastc(low[k], high[k], weightValue[w]);
        const uint8_t* nearest = nearestWeight(weightBits);
        const float scale = length > 0 ? 64.0f / length : 0.0f;
        float total = 0;
        for (int i = 0; i < t.count; ++i) {
            const float* p = t.value[i];
            float along = 0;
            for (int k = 0; k < n; ++k) along += (p[k] - float(low[k])) * direction[k];
            const int guess = nearest[int(std::clamp(along * scale, 0.0f, 64.0f) + 0.5f)];
            float best = 1e30f;
            int bestWeight = guess;
            for (int w = std::max(0, guess - 1); w <= std::min(levels - 1, guess + 1); ++w) {
                float e = 0;
                for (int k = 0; k < n; ++k) {
                    const float d = float(palette[w][k]) - p[k];
                    e += d * d * t.channelWeight[k];
                }
                if (e < best) {
                    best = e;
                    bestWeight = w;
                }
            }
            weight[i] = uint8_t(bestWeight);
            total += best;
        }
        return total;
    }

    // Real-valued endpoints that minimise the error for the given weights;
    // false when the weights are all equal and do not determine them.
    bool leastSquares(const uint8_t weight[16], float lo[4], float hi[4]) const {
        float aa = 0, ab = 0, bb = 0, ap[4] = {}, bp[4] = {};
        for (int i = 0; i < t.count; ++i) {
            const float f = float(weightValue[weight[i]]) / 64.0f, g = 1.0f - f;
            aa += g * g;
            ab += g * f;
            bb += f * f;
            for (int k = 0; k < t.channels; ++k) {
                ap[k] += g * t.value[i][k];
                bp[k] += f * t.value[i][k];
            }
        }
        const float det = aa * bb - ab * ab;
        if (std::fabs(det) < 1e-4f) return false;
        for (int k = 0; k < t.channels; ++k) {
            lo[k] = (bb * ap[k] - ab * bp[k]) / det;
            hi[k] = (aa * bp[k] - ab * ap[k]) / det;
        }
        return true;
    }

    // Endpoints for the fit's weights, then weights for those endpoints;
    // false when the weights do not determine endpoints.
    bool fromWeights(LineFit& f, const FitEffort& effort) const {
        float lo[4], hi[4];
        if (!leastSquares(f.weight, lo, hi)) return false;
        for (int k = 0; k < t.channels; ++k) {
            if (effort.searchRadius > 0) {
                searchChannel(k, f.weight, lo[k], hi[k], effort.searchRadius, f.lo[k], f.hi[k]);
            } else {
                f.lo[k] = uint8_t(nearestRank(ladder, lo[k]));
                f.hi[k] = uint8_t(nearestRank(ladder, hi[k]));
            }
        }
        f.error = assignWeights(f.lo, f.hi, f.weight);
        return true;
    }

    // Alternates endpoints and weights while the error falls.
    void refine(LineFit& best, const FitEffort& effort) const {
        for (int pass = 0; pass < effort.refinements && best.error > 0; ++pass) {
            LineFit trial = best;
            if (!fromWeights(trial, effort) || trial.error >= best.error) break;
            best = trial;
        }
    }

    // Moving one endpoint value at a time, with every weight chosen anew,
    // reaches exact encodings that the least-squares endpoints round past.
    void polish(LineFit& best, int rounds) const {
        for (int round = 0; round < rounds && best.error > 0; ++round) {
            bool improved = false;
            for (int k = 0; k < t.channels; ++k)
                for (int end = 0; end < 2; ++end)
                    for (int step : {-1, 1}) {
                        LineFit trial = best;
                        uint8_t& rank = end ? trial.hi[k] : trial.lo[k];
                        if (rank + step < 0 || rank + step >= ladder.count) continue;
                        rank = uint8_t(rank + step);
                        trial.error = assignWeights(trial.lo, trial.hi, trial.weight);
                        if (trial.error < best.error) {
                            best = trial;
                            improved = true;
                        }
                    }
            if (!improved) break;
        }
    }

    // The ranks of channel k near (lo, hi) with the least error for fixed
    // weights: with the weights fixed, every channel is independent.
    void searchChannel(int k, const uint8_t weight[16], float lo, float hi, int radius, uint8_t& bestLo,
                       uint8_t& bestHi) const {
        const int centreLo = nearestRank(ladder, lo), centreHi = nearestRank(ladder, hi);
        float best = 1e30f;
        for (int rl = std::max(0, centreLo - radius); rl <= std::min(ladder.count - 1, centreLo + radius); ++rl)
            for (int rh = std::max(0, centreHi - radius); rh <= std::min(ladder.count - 1, centreHi + radius); ++rh) {
                const int l = ladder.value[rl], h = ladder.value[rh];
                float e = 0;
                for (int i = 0; i < t.count && e < best; ++i) {
                    const float d = float(interpolateUastc(l, h, weightValue[weight[i]])) - t.value[i][k];
                    e += d * d;
                }
                if (e < best) {
                    best = e;
                    bestLo = uint8_t(rl);
                    bestHi = uint8_t(rh);
                }
            }
    }
};

}  // namespace

LineFit fitLine(const FitTargets& t, const EndpointLadder& ladder, int weightBits, const FitEffort& effort) {
    const Fit fit(t, ladder, weightBits);
    const int n = t.channels;
    float mean[4] = {};
    for (int i = 0; i < t.count; ++i)
        for (int k = 0; k < n; ++k) mean[k] += t.value[i][k];
    for (int k = 0; k < n; ++k) mean[k] /= float(t.count);
    float axis[4];
    principalAxis(t, mean, axis);
    float along[16], lowT = 0, highT = 0;
    for (int i = 0; i < t.count; ++i) {
        along[i] = 0;
        for (int k = 0; k < n; ++k) along[i] += (t.value[i][k] - mean[k]) * axis[k];
        lowT = std::min(lowT, along[i]);
        highT = std::max(highT, along[i]);
    }
    LineFit best;
    for (int k = 0; k < n; ++k) {
        best.lo[k] = uint8_t(nearestRank(ladder, mean[k] + lowT * axis[k]));
        best.hi[k] = uint8_t(nearestRank(ladder, mean[k] + highT * axis[k]));
    }
    best.error = fit.assignWeights(best.lo, best.hi, best.weight);
    fit.refine(best, effort);

    // Texels that use only part of the weight range, such as three evenly
    // spaced values on a 4-bit scale (weights 0, 21 and 43), need endpoints
    // beyond their own extremes: start from weights spread over fewer steps.
    const int top = (1 << weightBits) - 1;
    const float span = highT - lowT;
    for (int steps = top - 1; steps >= std::max(1, top - effort.spans) && best.error > 0 && span > 0; --steps) {
        LineFit trial;
        for (int i = 0; i < t.count; ++i) {
            const float position = (along[i] - lowT) / span * float(steps) / float(top) * 64.0f;
            trial.weight[i] = nearestWeight(weightBits)[int(position + 0.5f)];
        }
        if (!fit.fromWeights(trial, effort)) continue;
        fit.refine(trial, effort);
        if (trial.error < best.error) best = trial;
    }
    fit.polish(best, effort.polishRounds);
    return best;
}

}  // namespace vr::texcodec

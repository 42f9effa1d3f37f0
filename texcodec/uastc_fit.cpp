#include "texcodec/uastc_fit.h"

#include <algorithm>
#include <cmath>

#include "texcodec/principal_axis.h"
#include "texcodec/uastc_block.h"

namespace vr::texcodec {

namespace {

int nearestRank(const EndpointLadder& ladder, float v) {
    return ladder.nearestRank[int(std::clamp(v, 0.0f, 255.0f) + 0.5f)];
}

// One fit in N channels: the targets, the ladder and the weights' values.
template <int N>
struct Fit {
    const FitTargets& t;
    const EndpointLadder& ladder;
    const uint8_t* nearest;  // weight index of each position 0..64
    int levels;
    int weightValue[32];

    Fit(const FitTargets& targets, const EndpointLadder& l, int weightBits)
        : t(targets), ladder(l), nearest(nearestWeight(weightBits)), levels(1 << weightBits) {
        for (int w = 0; w < levels; ++w) weightValue[w] = unquantWeight(weightBits, w);
    }

    // Gives each texel the weight that decodes nearest to it for endpoints
    // at the given ranks; returns the error. The texel's projection onto the
    // endpoint line picks the weight; its neighbours are checked as well,
    // since decoding rounds.
    float assignWeights(const uint8_t lo[N], const uint8_t hi[N], uint8_t weight[16]) const {
        int low[N], high[N];
        float direction[N], length = 0;
        for (int k = 0; k < N; ++k) {
            low[k] = ladder.value[lo[k]];
            high[k] = ladder.value[hi[k]];
            direction[k] = float(high[k] - low[k]) * t.channelWeight[k];
            length += float(high[k] - low[k]) * direction[k];
        }
        float palette[32][N];
        for (int k = 0; k < N; ++k) {
            const ChannelRamp ramp(low[k], high[k]);
            for (int w = 0; w < levels; ++w) palette[w][k] = float(ramp.at(weightValue[w]));
        }
        const float scale = length > 0 ? 64.0f / length : 0.0f;
        float base = 0;
        for (int k = 0; k < N; ++k) base += float(low[k]) * direction[k];
        float total = 0;
        for (int i = 0; i < t.count; ++i) {
            const float* p = t.value[i];
            float along = -base;
            for (int k = 0; k < N; ++k) along += p[k] * direction[k];
            const int guess = nearest[int(std::clamp(along * scale, 0.0f, 64.0f) + 0.5f)];
            const int first = std::max(0, guess - 1), last = std::min(levels - 1, guess + 1);
            float best = 1e30f;
            int bestWeight = guess;
            for (int w = first; w <= last; ++w) {
                float e = 0;
                for (int k = 0; k < N; ++k) {
                    const float d = palette[w][k] - p[k];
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
    bool leastSquares(const uint8_t weight[16], float lo[N], float hi[N]) const {
        float aa = 0, ab = 0, bb = 0, ap[N] = {}, bp[N] = {};
        for (int i = 0; i < t.count; ++i) {
            const float f = float(weightValue[weight[i]]) * (1.0f / 64.0f), g = 1.0f - f;
            aa += g * g;
            ab += g * f;
            bb += f * f;
            for (int k = 0; k < N; ++k) {
                ap[k] += g * t.value[i][k];
                bp[k] += f * t.value[i][k];
            }
        }
        const float det = aa * bb - ab * ab;
        if (std::fabs(det) < 1e-4f) return false;
        const float inverse = 1.0f / det;
        for (int k = 0; k < N; ++k) {
            lo[k] = (bb * ap[k] - ab * bp[k]) * inverse;
            hi[k] = (aa * bp[k] - ab * ap[k]) * inverse;
        }
        return true;
    }

    // The ranks of channel k near (lo, hi) with the least error for fixed
    // weights: with the weights fixed, every channel is independent.
    void searchChannel(int k, const uint8_t weight[16], float lo, float hi, int radius, uint8_t& bestLo,
                       uint8_t& bestHi) const {
        const int centreLo = nearestRank(ladder, lo), centreHi = nearestRank(ladder, hi);
        bestLo = uint8_t(centreLo);
        bestHi = uint8_t(centreHi);
        int w64[16], target[16];
        bool whole = true;  // integer targets allow an integer error
        for (int i = 0; i < t.count; ++i) {
            w64[i] = weightValue[weight[i]];
            target[i] = int(t.value[i][k]);
            whole = whole && float(target[i]) == t.value[i][k];
        }
        float best = 1e30f;
        for (int rl = std::max(0, centreLo - radius); rl <= std::min(ladder.count - 1, centreLo + radius); ++rl)
            for (int rh = std::max(0, centreHi - radius); rh <= std::min(ladder.count - 1, centreHi + radius); ++rh) {
                const ChannelRamp ramp(ladder.value[rl], ladder.value[rh]);
                float e = 0;
                if (whole) {
                    int sum = 0;
                    for (int i = 0; i < t.count && float(sum) < best; ++i) {
                        const int d = ramp.at(w64[i]) - target[i];
                        sum += d * d;
                    }
                    e = float(sum);
                } else {
                    for (int i = 0; i < t.count && e < best; ++i) {
                        const float d = float(ramp.at(w64[i])) - t.value[i][k];
                        e += d * d;
                    }
                }
                if (e < best) {
                    best = e;
                    bestLo = uint8_t(rl);
                    bestHi = uint8_t(rh);
                }
            }
    }

    // Endpoints for the fit's weights, then weights for those endpoints;
    // false when the weights do not determine endpoints.
    bool fromWeights(LineFit& f, int searchRadius) const {
        float lo[N], hi[N];
        if (!leastSquares(f.weight, lo, hi)) return false;
        for (int k = 0; k < N; ++k) {
            if (searchRadius > 0) {
                searchChannel(k, f.weight, lo[k], hi[k], searchRadius, f.lo[k], f.hi[k]);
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
            if (!fromWeights(trial, effort.searchRadius) || trial.error >= best.error) break;
            best = trial;
        }
    }

    // Moving endpoint values a rank at a time, with every weight chosen
    // anew, reaches encodings that the least-squares endpoints round past:
    // single values, then whole ends along the line and the line shifted.
    void polish(LineFit& best, int rounds) const {
        for (int round = 0; round < rounds && best.error > 0; ++round) {
            bool improved = false;
            auto attempt = [&](const LineFit& trial) {
                LineFit t = trial;
                t.error = assignWeights(t.lo, t.hi, t.weight);
                if (t.error < best.error) {
                    best = t;
                    improved = true;
                }
            };
            for (int k = 0; k < N; ++k)
                for (int end = 0; end < 2; ++end)
                    for (int step : {-1, 1}) {
                        LineFit trial = best;
                        if (move(end ? trial.hi[k] : trial.lo[k], step)) attempt(trial);
                    }
            // Steps along the line: each channel moves towards its own far end.
            int direction[N];
            for (int k = 0; k < N; ++k) direction[k] = best.hi[k] >= best.lo[k] ? 1 : -1;
            for (int ends = 1; ends <= 3; ++ends)  // low end, high end, both
                for (int step : {-1, 1}) {
                    LineFit trial = best;
                    bool moved = false;
                    for (int k = 0; k < N; ++k) {
                        if (ends & 1) moved |= move(trial.lo[k], step * direction[k]);
                        if (ends & 2) moved |= move(trial.hi[k], step * direction[k]);
                    }
                    if (moved) attempt(trial);
                }
            if (!improved) break;
        }
    }

    bool move(uint8_t& rank, int step) const {
        if (rank + step < 0 || rank + step >= ladder.count) return false;
        rank = uint8_t(rank + step);
        return true;
    }
};

// The targets' mean, principal direction and positions along it.
template <int N>
struct Line {
    float mean[N] = {}, axis[N];
    float along[16];
    float low = 0, high = 0;  // extreme positions

    explicit Line(const FitTargets& t) {
        for (int i = 0; i < t.count; ++i)
            for (int k = 0; k < N; ++k) mean[k] += t.value[i][k];
        for (int k = 0; k < N; ++k) mean[k] /= float(t.count);
        principalAxis<N>(t.value, t.count, mean, axis);
        for (int i = 0; i < t.count; ++i) {
            along[i] = 0;
            for (int k = 0; k < N; ++k) along[i] += (t.value[i][k] - mean[k]) * axis[k];
            low = std::min(low, along[i]);
            high = std::max(high, along[i]);
        }
    }
};

// Endpoints at the texels' extremes along the line.
template <int N>
LineFit extremesStart(const Fit<N>& fit, const Line<N>& line) {
    LineFit f;
    for (int k = 0; k < N; ++k) {
        f.lo[k] = uint8_t(nearestRank(fit.ladder, line.mean[k] + line.low * line.axis[k]));
        f.hi[k] = uint8_t(nearestRank(fit.ladder, line.mean[k] + line.high * line.axis[k]));
    }
    f.error = fit.assignWeights(f.lo, f.hi, f.weight);
    return f;
}

// Texels that use only part of the weight range, such as three evenly
// spaced values on a 4-bit scale (weights 0, 21 and 43), or coarse endpoints
// that fit better beyond the texels' own extremes: the best of the starts
// from the texels' positions spread over weights first..last, for every
// range up to `spans` steps short of the full one. Error 1e30 for none.
template <int N>
LineFit bestSpanStart(const Fit<N>& fit, const Line<N>& line, const FitEffort& effort) {
    LineFit best;
    best.error = 1e30f;
    const int top = fit.levels - 1;
    const float span = line.high - line.low;
    for (int inset = 1; inset <= effort.spans && span > 0; ++inset)
        for (int first = 0; first <= inset; ++first) {
            const int last = top - (inset - first);
            if (last <= first) continue;
            LineFit trial;
            const float from = float(fit.weightValue[first]);
            const float scale = float(fit.weightValue[last] - fit.weightValue[first]) / span;
            for (int i = 0; i < fit.t.count; ++i)
                trial.weight[i] = fit.nearest[int(from + (line.along[i] - line.low) * scale + 0.5f)];
            if (fit.fromWeights(trial, effort.searchRadius - 1) && trial.error < best.error) best = trial;
        }
    return best;
}

// A subset of nearly one colour: the endpoints from the mode's table that
// decode nearest to its mean in every channel at one weight index.
template <int N>
LineFit singleValueStart(const Fit<N>& fit, const Line<N>& line, int mode) {
    const SingleValueFit* single = singleValueFits(mode);
    int centre[N];
    for (int k = 0; k < N; ++k) centre[k] = int(std::clamp(line.mean[k], 0.0f, 255.0f) + 0.5f);
    int bestIndex = 0;
    float bestMiss = 1e30f;
    for (int w = 0; w < fit.levels; ++w) {
        float miss = 0;
        for (int k = 0; k < N; ++k) {
            const float e = single[w * 256 + centre[k]].error;
            miss += e * e * fit.t.channelWeight[k];
        }
        if (miss < bestMiss) {
            bestMiss = miss;
            bestIndex = w;
        }
    }
    LineFit f;
    for (int k = 0; k < N; ++k) {
        f.lo[k] = single[bestIndex * 256 + centre[k]].lo;
        f.hi[k] = single[bestIndex * 256 + centre[k]].hi;
    }
    f.error = fit.assignWeights(f.lo, f.hi, f.weight);
    return f;
}

template <int N>
LineFit fitLineIn(const FitTargets& t, int mode, const FitEffort& effort) {
    const Fit<N> fit(t, endpointLadder(mode), kUastcModes[mode].weightBits);
    const Line<N> line(t);
    LineFit best = extremesStart(fit, line);
    fit.refine(best, effort);
    if (best.error > 0 && effort.spans > 0) {
        // Only the best of the other starts is refined, its endpoints
        // searched in full.
        LineFit start = bestSpanStart(fit, line, effort);
        const LineFit single = singleValueStart(fit, line, mode);
        if (single.error < start.error) start = single;
        fit.refine(start, effort);
        if (start.error < best.error) best = start;
    }
    fit.polish(best, effort.polishRounds);
    return best;
}

}  // namespace

LineFit fitLine(const FitTargets& t, int mode, const FitEffort& effort) {
    switch (t.channels) {
    case 1: return fitLineIn<1>(t, mode, effort);
    case 2: return fitLineIn<2>(t, mode, effort);
    case 3: return fitLineIn<3>(t, mode, effort);
    default: return fitLineIn<4>(t, mode, effort);
    }
}

}  // namespace vr::texcodec

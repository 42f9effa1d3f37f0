/*
 * Encodes 16 RGBA texels to a UASTC block by trial. encodeUastcBlock() gives a uniform block the
 * solid mode; otherwise the level and the alpha values select the modes to try. For each mode
 * consider() takes the patterns PatternRanking puts first and has BlockEncoder fit them: a line
 * through the texels of each subset, quantised ends, a weight per texel, then refinement. Each
 * candidate is decoded, and the smallest squared error wins. The ETC hints come last, from the
 * winner's decoded texels, just before packing.
 */
#include "texcodec/uastc_encode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "texcodec/etc_hints.h"
#include "texcodec/uastc_block.h"

namespace vr::texcodec {

namespace {

// Nearest quantised code of every 8-bit value, per mode.
struct QuantTables {
    // Indexed by mode and 8-bit value. The solid mode stores its colour directly, so its row is
    // not filled.
    uint8_t nearest[kUastcModeCount][256];
    QuantTables() {
        for (int mode = 0; mode < kUastcModeCount; ++mode) {
            if (mode == kUastcSolidMode) continue;
            const UastcMode& m = kUastcModes[mode];
            for (int v = 0; v < 256; ++v) {
                int best = 0, bestDistance = 256;
                for (int code = 0; code < endpointLevels(m); ++code) {
                    const int d = std::abs(unquantEndpoint(m, code) - v);
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = code;
                    }
                }
                nearest[mode][v] = uint8_t(best);
            }
        }
    }
};
// Built on first use rather than when the library is loaded.
const QuantTables& quantTables() {
    static const QuantTables tables;
    return tables;
}

// Block texels in a mode's own channels: RGB, RGBA, or luminance and alpha.
struct ModeTexels {
    float value[16][4];
};

// For two channels the average of red, green and blue is exact, because modes 15 to 17 are tried
// for grey blocks only.
ModeTexels toModeChannels(const uint8_t rgba[64], int channels) {
    ModeTexels t{};
    for (int i = 0; i < 16; ++i) {
        const uint8_t* p = rgba + 4 * i;
        if (channels == 2) {
            t.value[i][0] = (p[0] + p[1] + p[2]) / 3.0f;
            t.value[i][1] = p[3];
        } else {
            for (int c = 0; c < channels; ++c) t.value[i][c] = p[c];
        }
    }
    return t;
}

// Rounds to nearest. Clamping comes first, so 255 + 0.5 still truncates to 255.
int clampByte(float v) { return int(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

// Fitting state of one subset in one plane: the mode channels it covers.
struct PlaneFit {
    int channels[4];
    int count;
};

// Principal direction of the texels' spread over the given channels.
void principalAxis(const ModeTexels& t, const int* texels, int n, const PlaneFit& plane, const float mean[4],
                   float axis[4]) {
    // The sums are not divided by n, as scale has no effect on the direction.
    float cov[4][4] = {};
    for (int i = 0; i < n; ++i) {
        float d[4];
        for (int k = 0; k < plane.count; ++k) d[k] = t.value[texels[i]][plane.channels[k]] - mean[k];
        for (int a = 0; a < plane.count; ++a)
            for (int b = 0; b < plane.count; ++b) cov[a][b] += d[a] * d[b];
    }
    // Start from the channel with the widest spread, then power-iterate.
    int widest = 0;
    for (int k = 1; k < plane.count; ++k)
        if (cov[k][k] > cov[widest][widest]) widest = k;
    for (int k = 0; k < plane.count; ++k) axis[k] = cov[widest][k];
    for (int iteration = 0; iteration < 6; ++iteration) {
        float next[4] = {};
        for (int a = 0; a < plane.count; ++a)
            for (int b = 0; b < plane.count; ++b) next[a] += cov[a][b] * axis[b];
        float length = 0;
        for (int k = 0; k < plane.count; ++k) length += next[k] * next[k];
        if (length <= 1e-12f) break;
        length = 1.0f / std::sqrt(length);
        for (int k = 0; k < plane.count; ++k) axis[k] = next[k] * length;
    }
    float length = 0;
    for (int k = 0; k < plane.count; ++k) length += axis[k] * axis[k];
    // With equal texels the matrix is zero and there is no direction. The diagonal then avoids a
    // division by zero, and any unit vector will do, since every texel projects to 0.
    if (length <= 1e-12f) {
        for (int k = 0; k < plane.count; ++k) axis[k] = 1.0f;
        length = float(plane.count);
    }
    length = 1.0f / std::sqrt(length);
    for (int k = 0; k < plane.count; ++k) axis[k] *= length;
}

// Candidate being built: the block plus its mode-channel endpoints.
struct Candidate {
    UastcBlock block;
    long error = -1;
};

// Fits one block in a given mode. It keeps only a pointer to the texels, so they must outlive it;
// each fit() starts from a fresh candidate.
class BlockEncoder {
public:
    BlockEncoder(const uint8_t rgba[64], int level) : rgba_(rgba), level_(level) {}

    // Fits the block in `mode` with `pattern` and, for dual-plane modes, the
    // second-plane channel `second` (a mode channel).
    Candidate fit(int mode, int pattern, int second) const {
        const UastcMode& m = kUastcModes[mode];
        Candidate c;
        c.block.mode = uint8_t(mode);
        c.block.pattern = uint8_t(pattern);
        c.block.csel = uint8_t(m.hasComponentSelect ? second : 0);
        const ModeTexels t = toModeChannels(rgba_, m.channels);
        const uint8_t* map = subsetMap(mode, pattern);
        PlaneFit planes[2];
        planes[0].count = planes[1].count = 0;
        for (int k = 0; k < m.channels; ++k) {
            // Splits the mode channels between the planes. In mode 6 with second = 1, plane 0 fits
            // channels 0 and 2 and plane 1 fits channel 1 alone.
            PlaneFit& p = (m.planes == 2 && k == second) ? planes[1] : planes[0];
            p.channels[p.count++] = k;
        }
        for (int s = 0; s < m.subsets; ++s) {
            int texels[16], n = 0;
            for (int i = 0; i < 16; ++i)
                if (map[i] == s) texels[n++] = i;
            for (int p = 0; p < m.planes; ++p) fitSubsetPlane(m, t, texels, n, s, p, planes[p], c.block);
        }
        // Needs the final weights, so it follows the fitting of all subsets. It leaves the decoded
        // colours alone, and the error is then taken from the block as it will be stored.
        fixAnchors(m, c.block, planes);
        c.error = blockError(c.block);
        return c;
    }

    // Covers all four decoded channels, so candidates of different modes compare on one scale. RGB
    // modes decode alpha as 255; where the source alpha is ignored, its difference adds the same
    // amount to each RGB candidate and does not change their order.
    long blockError(const UastcBlock& block) const {
        uint8_t decoded[64];
        decodeUastc(block, decoded);
        long error = 0;
        for (int i = 0; i < 64; ++i) {
            const int d = decoded[i] - rgba_[i];
            error += d * d;
        }
        return error;
    }

private:
    void fitSubsetPlane(const UastcMode& m, const ModeTexels& t, const int* texels, int n, int subset, int plane,
                        const PlaneFit& fit, UastcBlock& block) const {
        float mean[4] = {};
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < fit.count; ++k) mean[k] += t.value[texels[i]][fit.channels[k]];
        // Each subset of a pattern must own at least one texel, or this divides by zero.
        for (int k = 0; k < fit.count; ++k) mean[k] /= float(n);
        float axis[4];
        principalAxis(t, texels, n, fit, mean, axis);
        // The mean projects to 0, so both limits can start there; the extreme projections give the
        // first endpoints.
        float lowT = 0, highT = 0;
        for (int i = 0; i < n; ++i) {
            float d = 0;
            for (int k = 0; k < fit.count; ++k) d += (t.value[texels[i]][fit.channels[k]] - mean[k]) * axis[k];
            lowT = std::min(lowT, d);
            highT = std::max(highT, d);
        }
        float low[4], high[4];
        for (int k = 0; k < fit.count; ++k) {
            low[k] = mean[k] + lowT * axis[k];
            high[k] = mean[k] + highT * axis[k];
        }
        setEndpoints(m, subset, fit, low, high, block);
        long error = chooseWeights(m, t, texels, n, subset, plane, fit, block);
        const int refinements = level_ >= 4 ? 3 : level_ >= 1 ? 1 : 0;
        // Each round solves for endpoints from the current weights, then picks weights again. It
        // works on a copy, so a round that does not lower the error is thrown away and ends the
        // loop.
        for (int r = 0; r < refinements; ++r) {
            UastcBlock trial = block;
            if (!leastSquares(m, t, texels, n, plane, fit, trial, low, high)) break;
            setEndpoints(m, subset, fit, low, high, trial);
            const long trialError = chooseWeights(m, t, texels, n, subset, plane, fit, trial);
            if (trialError >= error) break;
            error = trialError;
            block = trial;
        }
    }

    // Matches the order decodeUastc() reads: in a 3-channel mode, subset 1, channel 2, high end is
    // (1 x 3 + 2) x 2 + 1 = 11.
    static uint8_t& code(const UastcMode& m, UastcBlock& b, int subset, int channel, int end) {
        return b.endpoints[(subset * m.channels + channel) * 2 + end];
    }

    void setEndpoints(const UastcMode& m, int subset, const PlaneFit& fit, const float* low, const float* high,
                      UastcBlock& b) const {
        for (int k = 0; k < fit.count; ++k) {
            // b.mode picks the row, so it must be set before any fitting. clampByte() catches ends
            // that the line or the least squares put outside 0..255.
            code(m, b, subset, fit.channels[k], 0) = quantTables().nearest[b.mode][clampByte(low[k])];
            code(m, b, subset, fit.channels[k], 1) = quantTables().nearest[b.mode][clampByte(high[k])];
        }
    }

    // Picks each texel's weight for the quantised endpoints; returns the error.
    // The texel's projection onto the endpoint line gives the nearest weight;
    // its neighbours are checked too, as the decoder rounds.
    long chooseWeights(const UastcMode& m, const ModeTexels& t, const int* texels, int n, int subset, int plane,
                       const PlaneFit& fit, UastcBlock& b) const {
        const int levels = 1 << m.weightBits;
        // 32 entries serve the 5-bit weights of mode 18. The colours come from the decoder's
        // formula, so the error includes its rounding.
        int palette[32][4];
        float low[4], direction[4], length = 0;
        for (int k = 0; k < fit.count; ++k) {
            const int ch = fit.channels[k];
            const int l = unquantEndpoint(m, code(m, b, subset, ch, 0)), h = unquantEndpoint(m, code(m, b, subset, ch, 1));
            for (int w = 0; w < levels; ++w) palette[w][k] = interpolateUastc(l, h, unquantWeight(m.weightBits, w));
            low[k] = float(l);
            direction[k] = float(h - l);
            length += direction[k] * direction[k];
        }
        // When both ends are equal, length is 0; a scale of 0 then makes the guess 0 instead of
        // dividing by zero.
        const float scale = length > 0 ? float(levels - 1) / length : 0.0f;
        long total = 0;
        for (int i = 0; i < n; ++i) {
            const float* p = t.value[texels[i]];
            float along = 0;
            for (int k = 0; k < fit.count; ++k) along += (p[fit.channels[k]] - low[k]) * direction[k];
            // With 2-bit weights, ends 0 and 90 and a texel at 50, 50 x 90 x 3 / 8100 = 1.67
            // rounds to 2. Weights 1 to 3 give 29, 60 and 90, so 2 wins with an error of 100.
            const int guess = int(std::clamp(along * scale, 0.0f, float(levels - 1)) + 0.5f);
            float best = 1e30f;
            int bestWeight = 0;
            for (int w = std::max(0, guess - 1); w <= std::min(levels - 1, guess + 1); ++w) {
                float e = 0;
                for (int k = 0; k < fit.count; ++k) {
                    const float d = palette[w][k] - p[fit.channels[k]];
                    e += d * d;
                }
                if (e < best) {
                    best = e;
                    bestWeight = w;
                }
            }
            b.weights[plane][texels[i]] = uint8_t(bestWeight);
            total += long(best);
        }
        // Counts mode channels, so luminance counts once. It serves to compare rounds of one
        // subset and plane; whole blocks are ranked with blockError().
        return total;
    }

    // Endpoints that minimise the squared error for the chosen weights.
    static bool leastSquares(const UastcMode& m, const ModeTexels& t, const int* texels, int n, int plane,
                             const PlaneFit& fit, const UastcBlock& b, float* low, float* high) {
        // With g the share of the low end and f that of the high end, the minimum satisfies aa x
        // low + ab x high = ap and ab x low + bb x high = bp, solved below per channel. Texels 10
        // and 20 at weights 0 and 64 give aa = bb = 1 and ab = 0, hence low 10 and high 20.
        float aa = 0, ab = 0, bb = 0, ap[4] = {}, bp[4] = {};
        for (int i = 0; i < n; ++i) {
            const float f = unquantWeight(m.weightBits, b.weights[plane][texels[i]]) / 64.0f;
            const float g = 1.0f - f;
            aa += g * g;
            ab += g * f;
            bb += f * f;
            for (int k = 0; k < fit.count; ++k) {
                ap[k] += g * t.value[texels[i]][fit.channels[k]];
                bp[k] += f * t.value[texels[i]][fit.channels[k]];
            }
        }
        const float det = aa * bb - ab * ab;
        // The determinant vanishes when all texels have the same weight: many pairs of ends then
        // fit equally well, and the caller keeps what it has.
        if (std::fabs(det) < 1e-6f) return false;
        for (int k = 0; k < fit.count; ++k) {
            low[k] = (bb * ap[k] - ab * bp[k]) / det;
            high[k] = (aa * bp[k] - ab * ap[k]) / det;
        }
        return true;
    }

    // The anchor texel of each subset and plane stores its weight without the
    // top bit: where that bit is set, swap the endpoints and invert the weights.
    static void fixAnchors(const UastcMode& m, UastcBlock& b, const PlaneFit* planes) {
        int anchorTexels[3];
        anchors(b.mode, b.pattern, anchorTexels);
        const uint8_t* map = subsetMap(b.mode, b.pattern);
        // With 2-bit weights top is 3, so an anchor weight of 2 or 3 must change: 2 becomes 1.
        // Their table values 43 and 21 add up to 64, so the swapped ends give the same colour.
        // With 1-bit weights the anchor can only be 0.
        const int top = (1 << m.weightBits) - 1;
        for (int s = 0; s < m.subsets; ++s)
            for (int p = 0; p < m.planes; ++p) {
                if (b.weights[p][anchorTexels[s]] <= top / 2) continue;
                for (int k = 0; k < planes[p].count; ++k)
                    std::swap(code(m, b, s, planes[p].channels[k], 0), code(m, b, s, planes[p].channels[k], 1));
                for (int i = 0; i < 16; ++i)
                    if (map[i] == s) b.weights[p][i] = uint8_t(top - b.weights[p][i]);
            }
    }

    const uint8_t* rgba_;
    int level_;
};

// Error of approximating each subset by its best line, quickly: the spread
// left after removing the principal direction, from the subset's moments.
float partitionEstimate(const uint8_t rgba[64], const uint8_t* map, int subsets, int channels) {
    float total = 0;
    for (int s = 0; s < subsets; ++s) {
        // Integers hold these sums exactly: a sum of products reaches at most 16 x 255 x 255 =
        // 1040400.
        int n = 0, sum[4] = {}, products[4][4] = {};
        for (int i = 0; i < 16; ++i) {
            if (map[i] != s) continue;
            ++n;
            const uint8_t* p = rgba + 4 * i;
            for (int a = 0; a < channels; ++a) {
                sum[a] += p[a];
                for (int b = a; b < channels; ++b) products[a][b] += p[a] * p[b];
            }
        }
        if (n == 0) continue;
        float cov[4][4];
        float trace = 0;
        for (int a = 0; a < channels; ++a)
            for (int b = a; b < channels; ++b) {
                cov[a][b] = cov[b][a] = float(products[a][b]) - float(sum[a]) * float(sum[b]) / float(n);
                if (a == b) trace += cov[a][a];
            }
        // Largest eigenvalue by power iteration from the widest channel.
        int widest = 0;
        for (int a = 1; a < channels; ++a)
            if (cov[a][a] > cov[widest][widest]) widest = a;
        float axis[4];
        for (int a = 0; a < channels; ++a) axis[a] = cov[widest][a];
        float largest = 0;
        for (int iteration = 0; iteration < 4; ++iteration) {
            float next[4] = {}, length = 0;
            for (int a = 0; a < channels; ++a) {
                for (int b = 0; b < channels; ++b) next[a] += cov[a][b] * axis[b];
                length += next[a] * next[a];
            }
            float norm = 0;
            for (int a = 0; a < channels; ++a) norm += axis[a] * axis[a];
            if (length <= 1e-12f || norm <= 1e-12f) break;
            largest = std::sqrt(length / norm);
            for (int a = 0; a < channels; ++a) axis[a] = next[a];
        }
        total += trace - largest;
    }
    return total;
}

// Partition estimates of one block, computed once per pattern table.
class PatternRanking {
public:
    explicit PatternRanking(const uint8_t rgba[64]) : rgba_(rgba) {}

    // The `keep` most promising patterns of a partitioned mode.
    std::vector<int> best(int mode, int keep) {
        const UastcMode& m = kUastcModes[mode];
        const int table = mode == 7 ? 1 : m.subsets == 3 ? 2 : 0;
        const int channels = m.channels == 3 ? 3 : 4;
        std::vector<float>& scores = scores_[table][channels - 3];
        // Scores depend only on the pattern table and the channel count, so they are kept for
        // later modes: mode 4 uses those computed for mode 2.
        if (scores.empty())
            for (int p = 0; p < m.patternCount; ++p)
                scores.push_back(partitionEstimate(rgba_, subsetMap(mode, p), m.subsets, channels));
        std::vector<int> patterns(m.patternCount);
        for (int p = 0; p < m.patternCount; ++p) patterns[p] = p;
        keep = std::min<int>(keep, m.patternCount);
        // Equal scores go by pattern number, as partial_sort promises no order among equals.
        std::partial_sort(patterns.begin(), patterns.begin() + keep, patterns.end(),
                          [&](int a, int b) { return scores[a] < scores[b] || (scores[a] == scores[b] && a < b); });
        patterns.resize(keep);
        return patterns;
    }

private:
    const uint8_t* rgba_;
    std::vector<float> scores_[3][2];  // per pattern table, for 3 or 4 channels
};

// A mode takes part from minLevel upwards. List order matters on a tie, since consider() keeps the
// earlier result. The opaque and alpha lists each need an entry for level 0, so that a block
// always gets a mode.
struct ModeChoice {
    int mode;
    int minLevel;
};
// Modes tried per level, for opaque blocks, blocks with alpha and grey ones.
constexpr ModeChoice kOpaqueModes[] = {{0, 0}, {18, 1}, {1, 1}, {5, 1}, {2, 2}, {7, 2},
                                       {4, 2}, {6, 1}, {3, 2}};
constexpr ModeChoice kAlphaModes[] = {{10, 0}, {12, 0}, {11, 0}, {13, 1}, {14, 2}, {9, 2}};
constexpr ModeChoice kGreyAlphaModes[] = {{15, 0}, {16, 1}, {17, 2}};

int patternsKept(int level) {
    // Level 0 keeps none, which works because no partitioned mode has a minLevel of 0. The level
    // is used as an index and must lie in 0..kUastcMaxLevel.
    constexpr int kept[kUastcMaxLevel + 1] = {0, 1, 2, 4, 64};
    return kept[level];
}

void consider(const BlockEncoder& encoder, PatternRanking& ranking, int mode, int level, Candidate& best) {
    const UastcMode& m = kUastcModes[mode];
    std::vector<int> patterns = m.subsets > 1 ? ranking.best(mode, patternsKept(level)) : std::vector<int>{0};
    // A dual-plane mode is fitted once for each channel that can take the second plane: three
    // times in mode 6, four in modes 11 and 13. Mode 17 gives it to alpha, its mode channel 1.
    const int seconds = m.planes == 2 ? (m.channels == 2 ? 1 : m.channels) : 1;
    for (int pattern : patterns)
        for (int s = 0; s < seconds; ++s) {
            const int second = m.planes == 2 ? (m.channels == 2 ? 1 : s) : -1;
            Candidate c = encoder.fit(mode, pattern, second);
            if (best.error < 0 || c.error < best.error) best = c;
        }
}

}  // namespace

void encodeUastcBlock(const uint8_t rgba[64], int level, bool withAlpha, uint8_t out[16]) {
    bool uniform = true, opaque = true, grey = true;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* p = rgba + 4 * i;
        uniform = uniform && std::memcmp(p, rgba, 4) == 0;
        opaque = opaque && p[3] == 255;
        grey = grey && p[0] == p[1] && p[1] == p[2];
    }
    UastcBlock block;
    if (uniform) {
        block.mode = kUastcSolidMode;
        std::memcpy(block.solid, rgba, 4);
        chooseSolidEtc1Hints(block);
        packUastc(block, out);
        return;
    }
    const BlockEncoder encoder(rgba, level);
    PatternRanking ranking(rgba);
    Candidate best;
    if (opaque || !withAlpha) {
        for (const ModeChoice& c : kOpaqueModes)
            if (c.minLevel <= level) consider(encoder, ranking, c.mode, level, best);
    } else {
        for (const ModeChoice& c : kAlphaModes)
            if (c.minLevel <= level) consider(encoder, ranking, c.mode, level, best);
        if (grey)
            for (const ModeChoice& c : kGreyAlphaModes)
                if (c.minLevel <= level) consider(encoder, ranking, c.mode, level, best);
    }
    block = best.block;
    // The hints are chosen from the texels a decoder will see, not from the source, and before
    // packing, which stores them.
    uint8_t decoded[64];
    decodeUastc(block, decoded);
    chooseEtc1Hints(decoded, level >= 3, block);
    // Needed for a valid block: decodeUastcBlock() refuses these modes when etc2m is 0.
    if (kUastcModes[block.mode].hasEtc2Alpha) chooseEtc2AlphaHints(decoded, block);
    packUastc(block, out);
}

}  // namespace vr::texcodec

#include "texcodec/uastc_encode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "texcodec/etc_hints.h"
#include "texcodec/uastc_block.h"
#include "texcodec/uastc_mode_fit.h"
#include "texcodec/uastc_partition.h"

namespace vr::texcodec {

namespace {

constexpr uint32_t modeSet(std::initializer_list<int> modes) {
    uint32_t set = 0;
    for (int m : modes) set |= 1u << m;
    return set;
}

const UastcSearch kSearches[kUastcMaxLevel + 1] = {
    {.opaqueModes = modeSet({0}), .greyModes = modeSet({15}), .alphaModes = modeSet({11, 12}),
     .greyAlphaModes = modeSet({15, 17}), .patterns = 0, .everySecondPlane = false,
     .screening = {2, 0, 1, 0, true}, .finalists = 0, .effort = {2, 0, 1, 0, true}, .etcBias = false},
    {.opaqueModes = modeSet({0, 18, 6, 4}), .greyModes = modeSet({15, 18}), .alphaModes = modeSet({10, 11, 12, 13}),
     .greyAlphaModes = modeSet({15, 16, 17}), .patterns = 1, .everySecondPlane = false,
     .screening = {1, 0, 0, 0, true}, .finalists = 2, .effort = {2, 1, 2, 0, true}, .etcBias = false},
    {.opaqueModes = modeSet({0, 1, 5, 6, 18, 2, 4}), .greyModes = modeSet({15, 18, 16, 2, 7}),
     .alphaModes = modeSet({9, 10, 11, 12, 13, 14}), .greyAlphaModes = modeSet({15, 16, 17}), .patterns = 4,
     .everySecondPlane = true, .screening = {1, 0, 0, 0, true}, .finalists = 3, .effort = {2, 1, 2, 2, true},
     .etcBias = false},
    {.opaqueModes = modeSet({0, 1, 2, 3, 4, 5, 6, 7, 18}), .greyModes = modeSet({15, 18, 16, 2, 3, 7}),
     .alphaModes = modeSet({9, 10, 11, 12, 13, 14}), .greyAlphaModes = modeSet({15, 16, 17}), .patterns = 12,
     .everySecondPlane = true, .screening = {1, 0, 0, 0, true}, .finalists = 4, .effort = {3, 1, 4, 4, true},
     .etcBias = true},
    {.opaqueModes = modeSet({0, 1, 2, 3, 4, 5, 6, 7, 18, 10, 11, 12, 13, 14}),
     .greyModes = modeSet({15, 18, 16, 2, 3, 7}), .alphaModes = modeSet({9, 10, 11, 12, 13, 14}),
     .greyAlphaModes = modeSet({15, 16, 17}), .patterns = 30, .everySecondPlane = true,
     .screening = {2, 1, 4, 2, true}, .finalists = 8, .effort = {6, 2, 31, 16, true}, .etcBias = true},
};

// Modes in the order they are tried: the likeliest winners first, so that
// the error bounds rule out more of the rest.
constexpr int kModeOrder[] = {0, 15, 18, 5, 12, 10, 6, 11, 13, 14, 17, 1, 2, 4, 7, 16, 9, 3};

constexpr bool isLuminanceMode(int mode) { return mode >= 15 && mode <= 17; }

// The block's texels in the channels of a mode (3: RGB, 4: RGBA, 2: L and
// A), less the channel `skip`, scaled by the square root of each channel's
// error weight as the bounds need.
int boundValues(const uint8_t rgba[64], int channels, int skip, float out[16][4]) {
    int n = 0;
    for (int k = 0; k < channels; ++k) {
        if (k == skip) continue;
        for (int i = 0; i < 16; ++i) {
            const uint8_t* p = rgba + 4 * i;
            if (channels == 2)
                out[i][n] = k == 0 ? float(p[0] + p[1] + p[2]) / std::sqrt(3.0f) : float(p[3]);
            else
                out[i][n] = float(p[k]);
        }
        ++n;
    }
    return n;
}

// Error that every luminance mode makes before any fit: R, G and B
// differing from their mean.
float chromaError(const uint8_t rgba[64]) {
    float error = 0;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* p = rgba + 4 * i;
        const float mean = float(p[0] + p[1] + p[2]) / 3.0f;
        for (int c = 0; c < 3; ++c) error += (p[c] - mean) * (p[c] - mean);
    }
    return error;
}

class ModeSearch {
public:
    ModeSearch(const uint8_t rgba[64], const UastcSearch& search, bool opaque)
        : rgba_(rgba), search_(search), opaque_(opaque), chroma_(chromaError(rgba)) {}

    void tryMode(int mode) {
        if (done()) return;
        const UastcMode& m = kUastcModes[mode];
        const float offset = isLuminanceMode(mode) ? chroma_ : 0.0f;
        if (!worthTrying(offset)) return;
        float values[16][4];
        if (m.subsets > 1) {
            const Ranking& ranking = patternRanking(mode);
            const int keep = std::min(search_.patterns, ranking.count);
            for (int i = 0; i < keep && !done(); ++i)
                if (worthTrying(ranking.bound[i] + offset)) screen(mode, ranking.pattern[i], 0);
            return;
        }
        if (m.planes == 1) {
            const int n = boundValues(rgba_, m.channels, -1, values);
            if (worthTrying(lineBound(values, n) + offset)) screen(mode, 0, 0);
            return;
        }
        // Dual plane: the bound leaves out the second plane's channel.
        const int choices = mode == 17 ? 1 : (opaque_ || m.channels == 3) ? 3 : 4;
        float bounds[4];
        int likeliest = 0;
        for (int csel = 0; csel < choices; ++csel) {
            const int n = boundValues(rgba_, m.channels, mode == 17 ? 1 : csel, values);
            bounds[csel] = lineBound(values, n) + offset;
            if (bounds[csel] < bounds[likeliest]) likeliest = csel;
        }
        for (int csel = 0; csel < choices && !done(); ++csel)
            if ((search_.everySecondPlane || csel == likeliest) && worthTrying(bounds[csel]))
                screen(mode, 0, csel);
    }

    // The best encoding: the finalists of the screening refitted with the
    // full effort.
    const Candidate& best() {
        for (int i = 0; i < finalistCount_ && !done(); ++i) {
            const Finalist& f = finalists_[i];
            consider(fitMode(rgba_, f.mode, f.pattern, f.csel, search_.effort));
        }
        return best_;
    }

private:
    // Where the screening's effort is the full one, there is nothing to refit.
    struct Finalist {
        int mode, pattern, csel;
        long error;
    };
    static constexpr int kMaxFinalists = 8;

    // The ranked patterns of a partitioned mode, shared by the modes on the
    // same pattern table and channels. Four times as many patterns as are
    // fitted are bounded; the rest rarely win.
    struct Ranking {
        int count = -1;
        int pattern[30];
        float bound[30];
    };
    const Ranking& patternRanking(int mode) {
        const UastcMode& m = kUastcModes[mode];
        const int table = mode == 7 ? 1 : m.subsets == 3 ? 2 : 0;
        const int space = m.channels - 2;  // LA, RGB, RGBA
        Ranking& ranking = rankings_[table][space];
        if (ranking.count < 0) {
            float values[16][4];
            const int channels = boundValues(rgba_, m.channels, -1, values);
            const int shortlist = std::max(8, 4 * search_.patterns);
            ranking.count = rankPatterns(values, channels, mode, shortlist, ranking.pattern, ranking.bound);
        }
        return ranking;
    }

    bool done() const { return best_.error == 0; }
    bool worthTrying(float bound) const { return best_.error < 0 || bound < float(best_.error); }

    void screen(int mode, int pattern, int csel) {
        const Candidate c = fitMode(rgba_, mode, pattern, csel, search_.screening);
        consider(c);
        const int keep = std::min(search_.finalists, kMaxFinalists);
        int at = finalistCount_;
        while (at > 0 && finalists_[at - 1].error > c.error) --at;
        if (at >= keep) return;
        finalistCount_ = std::min(finalistCount_ + 1, keep);
        for (int i = finalistCount_ - 1; i > at; --i) finalists_[i] = finalists_[i - 1];
        finalists_[at] = {mode, pattern, csel, c.error};
    }

    void consider(const Candidate& c) {
        if (best_.error < 0 || c.error < best_.error) best_ = c;
    }

    const uint8_t* rgba_;
    const UastcSearch& search_;
    bool opaque_;
    float chroma_;
    Candidate best_;
    Finalist finalists_[kMaxFinalists];
    int finalistCount_ = 0;
    Ranking rankings_[3][3];
};

}  // namespace

const UastcSearch& uastcSearch(int level) { return kSearches[std::clamp(level, 0, kUastcMaxLevel)]; }

void encodeUastcBlock(const uint8_t rgba[64], const UastcSearch& search, bool withAlpha, uint8_t out[16]) {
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
    opaque = opaque || !withAlpha;
    uint32_t modes;
    if (opaque)
        modes = grey ? search.greyModes : search.opaqueModes | (search.greyModes & modeSet({15, 16}));
    else
        modes = grey ? search.greyAlphaModes : search.alphaModes | search.greyAlphaModes;
    ModeSearch modeSearch(rgba, search, opaque);
    for (int mode : kModeOrder)
        if (modes & (1u << mode)) modeSearch.tryMode(mode);
    block = modeSearch.best().block;
    uint8_t decoded[64];
    decodeUastc(block, decoded);
    chooseEtc1Hints(decoded, search.etcBias, block);
    if (kUastcModes[block.mode].hasEtc2Alpha) chooseEtc2AlphaHints(decoded, block);
    packUastc(block, out);
}

}  // namespace vr::texcodec

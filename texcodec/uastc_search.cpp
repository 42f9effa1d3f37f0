#include "texcodec/uastc_search.h"

#include <algorithm>
#include <cmath>

#include "texcodec/uastc_block.h"
#include "texcodec/uastc_partition.h"

namespace vr::texcodec {

namespace {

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

// The candidates of one block, screened mode by mode: the best so far, which
// rules out what cannot beat it, and the finalists to fit again.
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
        const int space = m.channels - 2;  // LA, RGB, RGBA
        Ranking& ranking = rankings_[patternTable(mode)][space];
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

    // Keeps the screened candidate among the finalists if it is one of the
    // best; no mode takes more than half the places, so that the patterns of
    // one partitioned mode do not crowd out every other mode.
    void screen(int mode, int pattern, int csel) {
        const Candidate c = fitMode(rgba_, mode, pattern, csel, search_.screening);
        consider(c);
        const int keep = std::min(search_.finalists, kMaxFinalists);
        if (keep == 0) return;
        const int perMode = (keep + 1) / 2;
        int sameMode = 0, worstSame = -1;
        for (int i = 0; i < finalistCount_; ++i)
            if (finalists_[i].mode == mode) {
                ++sameMode;
                worstSame = i;
            }
        if (sameMode >= perMode) {
            // Replaces the mode's worst finalist, if it is better.
            if (finalists_[worstSame].error <= c.error) return;
            for (int i = worstSame; i + 1 < finalistCount_; ++i) finalists_[i] = finalists_[i + 1];
            --finalistCount_;
        }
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

Candidate searchModes(const uint8_t rgba[64], const UastcSearch& search, uint32_t modes, bool opaque) {
    ModeSearch modeSearch(rgba, search, opaque);
    for (int mode : kModeOrder)
        if (modes & (1u << mode)) modeSearch.tryMode(mode);
    return modeSearch.best();
}

}  // namespace vr::texcodec

/*
 * Chooses the ETC1 and EAC alpha parameters of a UASTC block by trying candidates and keeping the
 * one with the least squared error. For an interpolated block, the colours of each half are
 * summed, turned into the base colours a transcoder would derive, and scored against the modifier
 * tables. A solid block is looked up per channel in precomputed choices, and alpha is searched
 * over table and multiplier from the block's alpha range. The searches store a candidate in the
 * block only when it is strictly better, so on a tie the earlier one stays. The block's mode must
 * be set before the interpolated search, and its solid colour before the solid one.
 */
#include "texcodec/etc_hints.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "texcodec/etc1_colors.h"

namespace vr::texcodec {

namespace {

// The column of kEtc1Modifiers of each ETC1 pixel index (+a, +b, -a, -b).
constexpr int kModifierOfIndex[4] = {2, 3, 1, 0};

// EAC alpha modifier tables.
constexpr int kEacModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11}, {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10}, {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},  {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},  {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8},
};
// Where in the alpha range a transcoder puts the base codeword, per table.
constexpr float kEacCentres[16] = {15.f / 29, 13.f / 25, 13.f / 25, 13.f / 25, 12.f / 23, 11.f / 21,
                                   11.f / 21, 11.f / 21, 10.f / 19, 10.f / 19, 10.f / 19, 10.f / 19,
                                   10.f / 19, 10.f / 19, 9.f / 17,  9.f / 17};
// In the base-3 reading of applyBias, 13 = 1 + 3 + 9 has the digit 1 for each channel, which is a
// shift of 0.
constexpr int kEtcNoBias = 13;

int clamp255(int v) { return std::clamp(v, 0, 255); }

// Texels of subblock `sub` of a block with the given flip bit.
void subblockTexels(int flip, int sub, int texels[8]) {
    // With flip set the halves are top and bottom, otherwise left and right; either way exactly 8
    // raster indices are stored.
    int n = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if ((flip ? y / 2 : x / 2) == sub) texels[n++] = 4 * y + x;
}

// Smallest squared error of the subblock over the tables, and that table.
// For a modifier m that clamps no channel, a texel's error is D + 2mS + 3m^2
// with D and S the sums of its squared and plain differences from the base;
// a modifier of the same sign as S never beats its opposite, so where no
// modifier of a table clamps, a texel's error is D - max over the table's two
// magnitudes a of (2a|S| - 3a^2).
int bestTable(const uint8_t* decoded, const int texels[8], const int base[3], int& table) {
    int squares[8], magnitudes[8];
    for (int i = 0; i < 8; ++i) {
        const uint8_t* p = decoded + 4 * texels[i];
        int sum = 0;
        squares[i] = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = base[c] - p[c];
            squares[i] += d * d;
            sum += d;
        }
        // Holds 2|S|, so the fast path below can write 2a|S| - 3a^2 as a * (magnitude - 3a).
        magnitudes[i] = 2 * std::abs(sum);
    }
    // If the large modifier clamps no channel in either direction, the small one cannot either, so
    // testing the extremes with it is enough.
    const int lowest = std::min({base[0], base[1], base[2]}), highest = std::max({base[0], base[1], base[2]});
    int best = INT_MAX;
    for (int t = 0; t < 8; ++t) {
        const int small = kEtc1Modifiers[t][2], large = kEtc1Modifiers[t][3];
        int error = 0;
        if (lowest - large >= 0 && highest + large <= 255) {
            // For a texel 4 below the base in each channel, D = 48 and the magnitude is 24.
            // Modifiers 2 and 8 score 2 * (24 - 6) = 36 and 8 * (24 - 24) = 0, leaving 12, which
            // is 3 * (4 - 2)^2. Terms are never negative, so the loop can stop once the sum
            // reaches the best.
            for (int i = 0; i < 8 && error < best; ++i)
                error += squares[i] - std::max(small * (magnitudes[i] - 3 * small), large * (magnitudes[i] - 3 * large));
        } else {
            // Once a channel clamps the closed form no longer holds, so the four real colours are
            // built and compared.
            int palette[4][3];
            const int mods[4] = {small, large, -small, -large};
            for (int k = 0; k < 4; ++k)
                for (int c = 0; c < 3; ++c) palette[k][c] = clamp255(base[c] + mods[k]);
            for (int i = 0; i < 8 && error < best; ++i) {
                const uint8_t* p = decoded + 4 * texels[i];
                int texelBest = INT_MAX;
                for (const auto& colour : palette) {
                    int e = 0;
                    for (int c = 0; c < 3; ++c) e += (colour[c] - p[c]) * (colour[c] - p[c]);
                    texelBest = std::min(texelBest, e);
                }
                error += texelBest;
            }
        }
        // The first table always gets here, as eight texels add up to far less than INT_MAX, so
        // `table` is set on every call.
        if (error < best) {
            best = error;
            table = t;
        }
    }
    return best;
}

// How a transcoder shifts each quantised subblock colour for a given ETCBI.
void applyBias(int subblock, int limit, int bias, int color[3]) {
    for (int c = 0; c < 3; ++c) {
        int delta = 0;
        // The listed codes shift the subblocks differently or by -2. Other codes are three base-3
        // digits less 1, applied to both subblocks alike: 14 has digits 2, 1, 1, so red gets +1
        // and the others 0.
        switch (bias) {
        case 2: delta = subblock ? 0 : (c == 0 ? -1 : 0); break;
        case 5: delta = subblock ? 0 : (c == 1 ? -1 : 0); break;
        case 6: delta = subblock ? 0 : (c == 2 ? -1 : 0); break;
        case 7: delta = subblock ? 0 : (c == 0 ? 1 : 0); break;
        case 11: delta = subblock ? 0 : (c == 1 ? 1 : 0); break;
        case 15: delta = subblock ? 0 : (c == 2 ? 1 : 0); break;
        case 18: delta = subblock ? (c == 0 ? -1 : 0) : 0; break;
        case 19: delta = subblock ? (c == 1 ? -1 : 0) : 0; break;
        case 20: delta = subblock ? (c == 2 ? -1 : 0) : 0; break;
        case 21: delta = subblock ? (c == 0 ? 1 : 0) : 0; break;
        case 24: delta = subblock ? (c == 1 ? 1 : 0) : 0; break;
        case 8: delta = subblock ? (c == 2 ? 1 : 0) : 0; break;
        case 10: delta = -2; break;
        case 27: delta = subblock ? 0 : -1; break;
        case 28: delta = subblock ? -1 : 1; break;
        case 29: delta = subblock ? 1 : 0; break;
        case 30: delta = subblock ? -1 : 0; break;
        case 31: delta = subblock ? 0 : 1; break;
        default: {
            constexpr int divisors[3] = {1, 3, 9};
            delta = ((bias / divisors[c]) % 3) - 1;
        }
        }
        int v = color[c];
        // At the ends of the range the shifts are remapped to stay inside. From 0, deltas -1, 0, 1
        // and -2 give 0, 1, 2 and 3; at the limit, delta 1 stays and lower ones step down. Even a
        // delta of 0 moves an end value.
        if (v == 0) {
            v = delta == -2 ? 3 : delta + 1;
        } else if (v == limit) {
            v += delta - 1;
        } else {
            v += delta;
            // A shift that leaves the range is taken in the opposite direction: 1 with delta -2
            // would be -1 and becomes 3.
            if (v < 0 || v > limit) v = (v - delta) - delta;
        }
        color[c] = v;
    }
}

// The transcoder's two base colours (8-bit) for a flip, mode and bias.
void baseColors(const int sums[2][3], int diff, int bias, int base[2][3]) {
    int quantised[2][3];
    const int limit = diff ? 31 : 15;
    for (int sub = 0; sub < 2; ++sub) {
        // Averages eight 8-bit values and quantises in one rounded division. A sum of 1000 with
        // limit 31 gives (31000 + 1020) / 2040 = 15, and the largest sum, 2040, gives exactly the
        // limit.
        for (int c = 0; c < 3; ++c) quantised[sub][c] = (sums[sub][c] * limit + 1020) / (8 * 255);
        // The neutral code has to skip applyBias rather than pass through it, because a zero shift
        // there still moves 0 and the limit.
        if (bias != kEtcNoBias) applyBias(sub, limit, bias, quantised[sub]);
    }
    for (int c = 0; c < 3; ++c) {
        if (diff) {
            base[0][c] = expand5(quantised[0][c]);
            // The second colour can only be -4 to 3 steps from the first, so 10 and 20 become 10
            // and 13. The clamped value lies between the two quantised ones and so stays within 0
            // to 31.
            base[1][c] = expand5(quantised[0][c] + std::clamp(quantised[1][c] - quantised[0][c], -4, 3));
        } else {
            base[0][c] = expand4(quantised[0][c]);
            base[1][c] = expand4(quantised[1][c]);
        }
    }
}

}  // namespace

void chooseEtc1Hints(const uint8_t decoded[64], bool searchBias, UastcBlock& block) {
    const bool biasField = kUastcModes[block.mode].hasEtcBias;
    // Modes without the bias field keep 0 here, and `consider` leaves it alone.
    block.etcbi = biasField ? kEtcNoBias : 0;
    int sums[2][2][3] = {};  // per flip and subblock
    int texels[2][2][8];
    for (int flip = 0; flip < 2; ++flip)
        for (int sub = 0; sub < 2; ++sub) {
            subblockTexels(flip, sub, texels[flip][sub]);
            for (int i = 0; i < 8; ++i)
                for (int c = 0; c < 3; ++c) sums[flip][sub][c] += decoded[4 * texels[flip][sub][i] + c];
        }
    long bestError = LONG_MAX;
    // Scores one candidate over both halves and, if it wins, stores all its fields together, so
    // the block always holds one consistent set.
    auto consider = [&](int flip, int diff, int bias) {
        int base[2][3], tables[2];
        baseColors(sums[flip], diff, bias, base);
        const long error = long(bestTable(decoded, texels[flip][0], base[0], tables[0])) +
                           bestTable(decoded, texels[flip][1], base[1], tables[1]);
        if (error >= bestError) return;
        bestError = error;
        block.etc1f = uint8_t(flip);
        block.etc1d = uint8_t(diff);
        block.etci0 = uint8_t(tables[0]);
        block.etci1 = uint8_t(tables[1]);
        if (biasField) block.etcbi = uint8_t(bias);
    };
    // Individual colours only help where the differential delta overflows.
    for (int flip = 0; flip < 2; ++flip) {
        bool deltaFits = true;
        for (int c = 0; c < 3; ++c) {
            // Must quantise exactly as baseColors does in differential mode, or the test would not
            // predict when its clamp takes effect.
            const int delta = (sums[flip][1][c] * 31 + 1020) / (8 * 255) - (sums[flip][0][c] * 31 + 1020) / (8 * 255);
            deltaFits = deltaFits && delta >= -4 && delta <= 3;
        }
        consider(flip, 1, kEtcNoBias);
        if (!deltaFits) consider(flip, 0, kEtcNoBias);
    }
    // Then every bias for the best flip and mode.
    if (biasField && searchBias) {
        // bestError carries over from the unbiased pass, so a bias is stored only if it beats that
        // result.
        const int flip = block.etc1f, diff = block.etc1d;
        for (int bias = 0; bias < 32; ++bias)
            if (bias != kEtcNoBias) consider(flip, diff, bias);
    }
}

void chooseSolidEtc1Hints(UastcBlock& block) {
    int bestError = INT_MAX;
    // Differential mode comes first because its 5-bit bases win ties against the 4-bit ones.
    for (int diff = 1; diff >= 0; --diff) {
        const SolidChoices& choices = solidChoices(diff ? 5 : 4);
        for (int t = 0; t < 8; ++t)
            for (int s = 0; s < 4; ++s) {
                // Once table and index are fixed the channels are independent, so each channel's
                // best base is looked up by its 8-bit value and the errors are added. The index is
                // mapped to a modifier column first: index 2 (-a) uses column 1.
                const SolidChoice* choice = choices[t][kModifierOfIndex[s]].data();
                const int error = choice[block.solid[0]].error + choice[block.solid[1]].error + choice[block.solid[2]].error;
                if (error >= bestError) continue;
                bestError = error;
                block.etc1d = uint8_t(diff);
                block.etc1i = uint8_t(t);
                block.etc1s = uint8_t(s);
                block.etc1r = choice[block.solid[0]].base;
                block.etc1g = choice[block.solid[1]].base;
                block.etc1b = choice[block.solid[2]].base;
            }
    }
}

void chooseEtc2AlphaHints(const uint8_t decoded[64], UastcBlock& block) {
    int low = 255, high = 0;
    for (int t = 0; t < 16; ++t) {
        low = std::min<int>(low, decoded[4 * t + 3]);
        high = std::max<int>(high, decoded[4 * t + 3]);
    }
    // Table 13 is the one that contains modifier 0, so a block of constant alpha is reproduced
    // exactly with its alpha as the base, and the search can be skipped.
    block.etc2t = kEtcNoBias;
    block.etc2m = 1;
    if (low == high) return;
    int bestError = INT_MAX;
    for (int table = 0; table < 16; ++table) {
        // The centre splits the range as the table's reach below and above the base does. Table 13
        // spans -10 to 9, so alphas 100 to 119 put the base at 110, and multiplier 1 reaches both
        // ends.
        const int base = int(std::lround(low + (high - low) * kEacCentres[table]));
        // Multiplier 0 is left out, as it would collapse every modifier onto the base.
        for (int multiplier = 1; multiplier < 16; ++multiplier) {
            int error = 0;
            for (int t = 0; t < 16 && error < bestError; ++t) {
                int texelBest = INT_MAX;
                for (int m : kEacModifiers[table]) {
                    const int d = clamp255(base + m * multiplier) - decoded[4 * t + 3];
                    texelBest = std::min(texelBest, d * d);
                }
                error += texelBest;
            }
            if (error < bestError) {
                bestError = error;
                block.etc2t = uint8_t(table);
                block.etc2m = uint8_t(multiplier);
            }
        }
    }
}

}  // namespace vr::texcodec

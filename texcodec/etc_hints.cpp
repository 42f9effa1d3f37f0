#include "texcodec/etc_hints.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vr::texcodec {

namespace {

// ETC1 intensity modifiers: small and large magnitude of each table.
constexpr int kEtc1Modifiers[8][2] = {{2, 8},   {5, 17},  {9, 29},  {13, 42},
                                      {18, 60}, {24, 80}, {33, 106}, {47, 183}};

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
constexpr int kEtcNoBias = 13;

int expand4(int v) { return (v << 4) | v; }
int expand5(int v) { return (v << 3) | (v >> 2); }
int clamp255(int v) { return std::clamp(v, 0, 255); }

// Texels of subblock `sub` of a block with the given flip bit.
void subblockTexels(int flip, int sub, int texels[8]) {
    int n = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if ((flip ? y / 2 : x / 2) == sub) texels[n++] = 4 * y + x;
}

// Smallest squared error of the subblock over the tables, and that table.
// Where no modifier of a table clamps, a texel's error for modifier m is
// D + 2mS + 3m^2 with D and S the sums of squared and plain differences.
int bestTable(const uint8_t* decoded, const int texels[8], const int base[3], int& table) {
    int squares[8], sums[8];
    for (int i = 0; i < 8; ++i) {
        const uint8_t* p = decoded + 4 * texels[i];
        squares[i] = sums[i] = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = base[c] - p[c];
            squares[i] += d * d;
            sums[i] += d;
        }
    }
    const int lowest = std::min({base[0], base[1], base[2]}), highest = std::max({base[0], base[1], base[2]});
    int best = INT_MAX;
    for (int t = 0; t < 8; ++t) {
        const int mods[4] = {kEtc1Modifiers[t][0], kEtc1Modifiers[t][1], -kEtc1Modifiers[t][0],
                             -kEtc1Modifiers[t][1]};
        const bool clamps = lowest - kEtc1Modifiers[t][1] < 0 || highest + kEtc1Modifiers[t][1] > 255;
        int error = 0;
        for (int i = 0; i < 8 && error < best; ++i) {
            int texelBest = INT_MAX;
            for (int m : mods) {
                int e = squares[i] + 2 * m * sums[i] + 3 * m * m;
                if (clamps) {
                    const uint8_t* p = decoded + 4 * texels[i];
                    e = 0;
                    for (int c = 0; c < 3; ++c) {
                        const int d = clamp255(base[c] + m) - p[c];
                        e += d * d;
                    }
                }
                texelBest = std::min(texelBest, e);
            }
            error += texelBest;
        }
        if (error < best) {
            best = error;
            table = t;
        }
    }
    return best;
}

}  // namespace

void chooseEtc1Hints(const uint8_t decoded[64], UastcBlock& block) {
    long bestError = LONG_MAX;
    for (int flip = 0; flip < 2; ++flip) {
        int sums[2][3] = {};
        int texels[2][8];
        for (int sub = 0; sub < 2; ++sub) {
            subblockTexels(flip, sub, texels[sub]);
            for (int i = 0; i < 8; ++i)
                for (int c = 0; c < 3; ++c) sums[sub][c] += decoded[4 * texels[sub][i] + c];
        }
        for (int diff = 0; diff < 2; ++diff) {
            int base[2][3];
            for (int c = 0; c < 3; ++c) {
                if (diff) {
                    const int c0 = (sums[0][c] * 31 + 1020) / (8 * 255);
                    const int c1 = (sums[1][c] * 31 + 1020) / (8 * 255);
                    base[0][c] = expand5(c0);
                    base[1][c] = expand5(c0 + std::clamp(c1 - c0, -4, 3));
                } else {
                    base[0][c] = expand4((sums[0][c] * 15 + 1020) / (8 * 255));
                    base[1][c] = expand4((sums[1][c] * 15 + 1020) / (8 * 255));
                }
            }
            int tables[2];
            const long error = long(bestTable(decoded, texels[0], base[0], tables[0])) +
                               bestTable(decoded, texels[1], base[1], tables[1]);
            if (error < bestError) {
                bestError = error;
                block.etc1f = uint8_t(flip);
                block.etc1d = uint8_t(diff);
                block.etci0 = uint8_t(tables[0]);
                block.etci1 = uint8_t(tables[1]);
            }
        }
    }
    block.etcbi = kUastcModes[block.mode].hasEtcBias ? kEtcNoBias : 0;
}

void chooseSolidEtc1Hints(UastcBlock& block) {
    int bestError = INT_MAX;
    for (int diff = 1; diff >= 0; --diff) {
        const int levels = diff ? 32 : 16;
        for (int t = 0; t < 8; ++t)
            for (int s = 0; s < 4; ++s) {
                const int mod = s == 0 ? kEtc1Modifiers[t][0] : s == 1 ? kEtc1Modifiers[t][1]
                                : s == 2 ? -kEtc1Modifiers[t][0] : -kEtc1Modifiers[t][1];
                int error = 0, codes[3];
                for (int c = 0; c < 3; ++c) {
                    int channelBest = INT_MAX;
                    for (int q = 0; q < levels; ++q) {
                        const int d = clamp255((diff ? expand5(q) : expand4(q)) + mod) - block.solid[c];
                        if (d * d < channelBest) {
                            channelBest = d * d;
                            codes[c] = q;
                        }
                    }
                    error += channelBest;
                }
                if (error < bestError) {
                    bestError = error;
                    block.etc1d = uint8_t(diff);
                    block.etc1i = uint8_t(t);
                    block.etc1s = uint8_t(s);
                    block.etc1r = uint8_t(codes[0]);
                    block.etc1g = uint8_t(codes[1]);
                    block.etc1b = uint8_t(codes[2]);
                }
            }
    }
}

void chooseEtc2AlphaHints(const uint8_t decoded[64], UastcBlock& block) {
    int low = 255, high = 0;
    for (int t = 0; t < 16; ++t) {
        low = std::min<int>(low, decoded[4 * t + 3]);
        high = std::max<int>(high, decoded[4 * t + 3]);
    }
    block.etc2t = kEtcNoBias;
    block.etc2m = 1;
    if (low == high) return;
    int bestError = INT_MAX;
    for (int table = 0; table < 16; ++table) {
        const int base = int(std::lround(low + (high - low) * kEacCentres[table]));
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

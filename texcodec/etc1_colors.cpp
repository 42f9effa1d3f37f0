/*
 * Tabulates, by trying every base code, which one decodes nearest to each 8-bit value, and keeps
 * one table per code width, built once even if several threads ask first.
 */
#include "texcodec/etc1_colors.h"

#include <algorithm>

namespace vr::texcodec {
namespace {

SolidChoices makeSolidChoices(int baseBits) {
    SolidChoices choices{};
    for (int table = 0; table < 8; ++table)
        for (int m = 0; m < 4; ++m)
            for (int v = 0; v < 256; ++v) {
                SolidChoice best{0, UINT16_MAX};
                for (int base = 0; base < (1 << baseBits); ++base) {
                    const int widened = baseBits == 5 ? expand5(base) : expand4(base);
                    const int d = std::clamp(widened + kEtc1Modifiers[table][m], 0, 255) - v;
                    // The strict comparison keeps the lowest base on a tie. The largest error, 255
                    // squared or 65025, fits uint16_t and still beats the starting UINT16_MAX.
                    if (d * d < best.error) best = {uint8_t(base), uint16_t(d * d)};
                }
                choices[table][m][v] = best;
            }
    return choices;
}

}  // namespace

const SolidChoices& solidChoices(int baseBits) {
    if (baseBits == 5) {
        static const SolidChoices five = makeSolidChoices(5);
        return five;
    }
    static const SolidChoices four = makeSolidChoices(4);
    return four;
}

}  // namespace vr::texcodec

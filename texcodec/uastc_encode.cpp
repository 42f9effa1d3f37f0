/*
 * Turns 16 RGBA texels into one packed 16-byte block. A block is first classified as uniform,
 * opaque or grey; a uniform one is stored directly as a solid colour, and any other goes through a
 * search over the modes its class and level allow. The winner is then decoded again so that the
 * ETC hints can be chosen from its texels, and packing comes last because it writes those hints
 * too. The only shared state is a constant table, so calls are independent of each other.
 */
#include "texcodec/uastc_encode.h"

#include <cstring>
#include <initializer_list>

#include "texcodec/etc_hints.h"
#include "texcodec/uastc_block.h"
#include "texcodec/uastc_search.h"

namespace vr::texcodec {

namespace {

// Bit m stands for mode m, so {0, 18} gives 0x40001; mode numbers must stay below 32.
constexpr uint32_t modeSet(std::initializer_list<int> modes) {
    uint32_t set = 0;
    for (int m : modes) set |= 1u << m;
    return set;
}

// Indexed by level. The effort lists follow the field order of FitEffort: {2, 1, 2, 0} means two
// refinements, a search radius of one rank, two spans and no polishing.
const UastcSearch kSearches[kUastcMaxLevel + 1] = {
    {.opaqueModes = modeSet({0}), .greyModes = modeSet({15}), .alphaModes = modeSet({11, 12}),
     .greyAlphaModes = modeSet({15, 17}), .patterns = 0, .everySecondPlane = false,
     .screening = {2, 0, 1, 0}, .finalists = 0, .effort = {2, 0, 1, 0}, .etcBias = false},
    {.opaqueModes = modeSet({0, 18, 6, 4}), .greyModes = modeSet({15, 18}), .alphaModes = modeSet({10, 11, 12, 13}),
     .greyAlphaModes = modeSet({15, 16, 17}), .patterns = 1, .everySecondPlane = false,
     .screening = {1, 0, 0, 0}, .finalists = 2, .effort = {2, 1, 2, 0}, .etcBias = false},
    {.opaqueModes = modeSet({0, 1, 5, 6, 18, 2, 4}), .greyModes = modeSet({15, 18, 16, 2, 7}),
     .alphaModes = modeSet({9, 10, 11, 12, 13, 14}), .greyAlphaModes = modeSet({15, 16, 17}), .patterns = 4,
     .everySecondPlane = true, .screening = {1, 0, 0, 0}, .finalists = 3, .effort = {2, 1, 2, 2},
     .etcBias = false},
    {.opaqueModes = modeSet({0, 1, 2, 3, 4, 5, 6, 7, 18}), .greyModes = modeSet({15, 18, 16, 2, 3, 7}),
     .alphaModes = modeSet({9, 10, 11, 12, 13, 14}), .greyAlphaModes = modeSet({15, 16, 17}), .patterns = 12,
     .everySecondPlane = true, .screening = {1, 0, 0, 0}, .finalists = 4, .effort = {3, 1, 4, 4},
     .etcBias = true},
    {.opaqueModes = modeSet({0, 1, 2, 3, 4, 5, 6, 7, 18, 10, 11, 12, 13, 14}),
     .greyModes = modeSet({15, 18, 16, 2, 3, 7}), .alphaModes = modeSet({9, 10, 11, 12, 13, 14}),
     .greyAlphaModes = modeSet({15, 16, 17}), .patterns = 30, .everySecondPlane = true,
     .screening = {2, 1, 4, 2}, .finalists = 8, .effort = {6, 2, 31, 16}, .etcBias = true},
};

// What a block holds, which decides the modes worth trying.
struct BlockKind {
    bool uniform = true, opaque = true, grey = true;
};

BlockKind blockKind(const uint8_t rgba[64], bool withAlpha) {
    BlockKind kind;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* p = rgba + 4 * i;
        // Alpha is compared as well, even when the caller ignores it: one colour with varying
        // alpha is not uniform.
        kind.uniform = kind.uniform && std::memcmp(p, rgba, 4) == 0;
        kind.opaque = kind.opaque && p[3] == 255;
        kind.grey = kind.grey && p[0] == p[1] && p[1] == p[2];
    }
    kind.opaque = kind.opaque || !withAlpha;
    return kind;
}

// The best interpolated encoding of a block at a level.
Candidate bestEncoding(const uint8_t rgba[64], int level, const BlockKind& kind) {
    const UastcSearch& search = kSearches[level];
    // Colour blocks also try the luminance modes of grey ones: nearly grey
    // blocks do well in them, and the search drops them where the chroma
    // they lose costs more than the best so far.
    uint32_t modes;
    // The mask keeps only 15 and 16 of the grey set, which at higher levels also holds modes such
    // as 18 and 2. A coloured opaque block at level 0 thus tries modes 0 and 15.
    if (kind.opaque)
        modes = kind.grey ? search.greyModes : search.opaqueModes | (search.greyModes & modeSet({15, 16}));
    else
        modes = kind.grey ? search.greyAlphaModes : search.alphaModes | search.greyAlphaModes;
    return searchModes(rgba, search, modes, kind.opaque);
}

}  // namespace

// `level` indexes the table directly, so it must be within 0..4.
void encodeUastcBlock(const uint8_t rgba[64], int level, bool withAlpha, uint8_t out[16]) {
    const BlockKind kind = blockKind(rgba, withAlpha);
    UastcBlock block;
    if (kind.uniform) {
        block.mode = kUastcSolidMode;
        std::memcpy(block.solid, rgba, 4);
        chooseSolidEtc1Hints(block);
        packUastc(block, out);
        return;
    }
    block = bestEncoding(rgba, level, kind).block;
    uint8_t decoded[64];
    decodeUastc(block, decoded);
    // Must follow the search, which replaces the whole block, hint fields included.
    chooseEtc1Hints(decoded, kSearches[level].etcBias, block);
    if (kUastcModes[block.mode].hasEtc2Alpha) chooseEtc2AlphaHints(decoded, block);
    packUastc(block, out);
}

}  // namespace vr::texcodec

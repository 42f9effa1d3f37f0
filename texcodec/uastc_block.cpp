/*
 * Converts UASTC blocks between their packed bits and UastcBlock fields, and turns those fields
 * into 16 RGBA texels. A prefix code at bit 0 gives the mode, whose row in kUastcModes then drives
 * field widths, endpoint coding, subsets and weight planes. unpackUastc and packUastc walk the
 * same fields in the same order, so a change to one needs the same change in the other.
 * decodeUastcBlock chains unpackUastc and decodeUastc and paints a fixed colour when the block is
 * refused. The solid mode branches off early everywhere, because its table row is empty.
 */
#include "texcodec/uastc_block.h"

#include <array>
#include <cstring>

#include "texcodec/uastc_tables.h"

namespace vr::texcodec {

// The row number is the mode index and must agree with kModeCodes. patCount can be lower than
// patBits allows: mode 7 stores 5 bits but has 19 patterns, so a pattern that was read needs a
// range check.
const UastcMode kUastcModes[kUastcModeCount] = {
    // subsets planes channels ebits quant wbits patBits patCount bc1h1 etcbi etc2 csel
    {1, 1, 3, 6, Quant::Trits, 4, 0, 0, true, true, false, false},
    {1, 1, 3, 8, Quant::Bits, 2, 0, 0, true, true, false, false},
    {2, 1, 3, 4, Quant::Bits, 3, 5, 30, true, true, false, false},
    {3, 1, 3, 2, Quant::Trits, 2, 4, 11, true, true, false, false},
    {2, 1, 3, 3, Quant::Quints, 2, 5, 30, true, true, false, false},
    {1, 1, 3, 8, Quant::Bits, 3, 0, 0, true, true, false, false},
    {1, 2, 3, 5, Quant::Quints, 2, 0, 0, true, true, false, true},
    {2, 1, 3, 3, Quant::Quints, 2, 5, 19, true, true, false, false},
    {},  // solid colour
    {2, 1, 4, 4, Quant::Bits, 2, 5, 30, true, true, true, false},
    {1, 1, 4, 4, Quant::Trits, 4, 0, 0, false, false, true, false},
    {1, 2, 4, 4, Quant::Trits, 2, 0, 0, false, false, true, true},
    {1, 1, 4, 6, Quant::Trits, 3, 0, 0, false, false, true, false},
    {1, 2, 4, 8, Quant::Bits, 1, 0, 0, true, true, true, true},
    {1, 1, 4, 8, Quant::Bits, 2, 0, 0, true, true, true, false},
    {1, 1, 2, 8, Quant::Bits, 4, 0, 0, true, true, true, false},
    {2, 1, 2, 8, Quant::Bits, 2, 5, 30, true, true, true, false},
    {1, 2, 2, 8, Quant::Bits, 2, 0, 0, true, true, true, false},
    {1, 1, 3, 5, Quant::Bits, 5, 0, 0, true, true, false, false},
};

namespace {

struct ModeCode {
    uint8_t value, length;
};
// Prefix code of each mode index 0..19, read from bit 0 of the block.
constexpr ModeCode kModeCodes[20] = {
    {0x01, 4}, {0x35, 6}, {0x1D, 5}, {0x03, 5}, {0x13, 5}, {0x0B, 5}, {0x1B, 5},
    {0x07, 5}, {0x17, 5}, {0x0F, 5}, {0x02, 3}, {0x00, 2}, {0x06, 3}, {0x1F, 5},
    {0x0D, 5}, {0x05, 7}, {0x15, 6}, {0x25, 6}, {0x09, 4}, {0x45, 7},
};
constexpr uint8_t kUnknownMode = 0xFF;

// Spreads each code over the 7-bit values that end in it, so decoding takes one lookup. A code of
// length L fills 2^(7-L) entries: mode 11, with 2 bits, fills 32, and mode 15, with 7 bits, fills
// one. No code is the low end of another, so the order of the modes does not matter.
constexpr std::array<uint8_t, 128> makeModeLookup() {
    std::array<uint8_t, 128> table{};
    for (int bits = 0; bits < 128; ++bits) {
        table[bits] = kUnknownMode;
        for (int mode = 0; mode < 20; ++mode)
            if ((bits & ((1 << kModeCodes[mode].length) - 1)) == kModeCodes[mode].value)
                table[bits] = uint8_t(mode);
    }
    return table;
}
constexpr std::array<uint8_t, 128> kModeLookup = makeModeLookup();

// Weights are in 64ths. Each table is symmetric, entry i and its mirror adding up to 64 (21 + 43,
// 9 + 55), so swapping the two endpoints and inverting the indices keeps the same blend weights.
constexpr uint8_t kWeights1[2] = {0, 64};
constexpr uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kWeights4[16] = {0, 4, 8, 12, 17, 21, 25, 29, 35, 39, 43, 47, 52, 56, 60, 64};
constexpr uint8_t kWeights5[32] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20,
                                   22, 24, 26, 28, 30, 34, 36, 38, 40, 42, 44,
                                   46, 48, 50, 52, 54, 56, 58, 60, 62, 64};
// Indexed by weight bits, 1 to 5. The null entry is what the solid mode's empty row would select,
// so that mode must not get here.
constexpr const uint8_t* kWeightTables[6] = {nullptr, kWeights1, kWeights2,
                                             kWeights3, kWeights4, kWeights5};

constexpr uint8_t kSingleSubset[16] = {};

// Fields of at most 8 bits, LSB first, read through a 64-bit window.
class BitReader {
public:
    // The copy is followed by 8 zero bytes, so the 8-byte load in get() stays inside the array
    // even at the end of the block.
    explicit BitReader(const uint8_t* bytes) { std::memcpy(bytes_, bytes, kUastcBlockBytes); }
    // Loads from the byte holding pos_ and shifts away the bits already read: at bit 13 it loads
    // from byte 1 and shifts by 5. The load must put the first byte lowest, which takes a
    // little-endian host. A count of 0 returns 0 and moves nothing.
    int get(int count) {
        uint64_t window;
        std::memcpy(&window, bytes_ + (pos_ >> 3), sizeof window);
        const int value = int((window >> (pos_ & 7)) & ((1u << count) - 1));
        pos_ += count;
        return value;
    }

private:
    uint8_t bytes_[kUastcBlockBytes + 8] = {};
    int pos_ = 0;
};

class BitWriter {
public:
    // put() only ORs bits in, so the block has to be cleared first; this also leaves unused
    // trailing bits at 0.
    explicit BitWriter(uint8_t* bytes) : bytes_(bytes) { std::memset(bytes, 0, kUastcBlockBytes); }
    void put(int value, int count) {
        for (int i = 0; i < count; ++i, ++pos_)
            bytes_[pos_ >> 3] |= uint8_t(((value >> i) & 1) << (pos_ & 7));
    }

private:
    uint8_t* bytes_;
    int pos_ = 0;
};

// Bits of the last trit or quint group holding `count` values.
int tritGroupBits(int count) {
    // The fewest bits that hold 3^count values: 3 trits have 27 combinations and take 5 bits.
    constexpr int bits[6] = {0, 2, 4, 5, 7, 8};
    return bits[count];
}
int quintGroupBits(int count) {
    // Likewise for 5^count: 2 quints have 25 combinations and take 5 bits.
    constexpr int bits[4] = {0, 3, 5, 7};
    return bits[count];
}

// Widens to 8 bits by repeating the value's bits downwards, so 0 stays 0 and the maximum becomes
// 255. For 22 in 5 bits: 22 << 3 is 176, then 22 >> 2 adds 5, giving 181. bits must be above 0, or
// the loop would not end.
uint8_t replicate(int value, int bits) {
    if (bits == 8) return uint8_t(value);
    int result = 0;
    int shift = 8 - bits;
    result = value << shift;
    while (shift > 0) {
        shift -= bits;
        result |= shift >= 0 ? value << shift : value >> -shift;
    }
    return uint8_t(result);
}

// Bit t set where texel t is the anchor of its subset.
unsigned anchorMask(int mode, int pattern) {
    int anchorTexels[3];
    anchors(mode, pattern, anchorTexels);
    unsigned mask = 0;
    for (int s = 0; s < kUastcModes[mode].subsets; ++s) mask |= 1u << anchorTexels[s];
    return mask;
}

// Fields the mode lacks take no bits and keep the value that UastcBlock{} gave them.
void readConfig(BitReader& in, const UastcMode& m, UastcBlock& b) {
    b.bc1h0 = uint8_t(in.get(1));
    if (m.hasBc1h1) b.bc1h1 = uint8_t(in.get(1));
    b.etc1f = uint8_t(in.get(1));
    b.etc1d = uint8_t(in.get(1));
    b.etci0 = uint8_t(in.get(3));
    b.etci1 = uint8_t(in.get(3));
    if (m.hasEtcBias) b.etcbi = uint8_t(in.get(5));
    if (m.hasEtc2Alpha) {
        b.etc2t = uint8_t(in.get(4));
        b.etc2m = uint8_t(in.get(4));
    }
    if (m.patternBits) b.pattern = uint8_t(in.get(m.patternBits));
    if (m.hasComponentSelect) b.csel = uint8_t(in.get(2));
}

}  // namespace

// A low and a high value per channel and subset; the largest is mode 3 with 3 * 3 * 2 = 18.
int endpointCount(const UastcMode& mode) { return mode.subsets * mode.channels * 2; }

// Mode 0 has 6 bits and a trit, so 3 * 64 = 192 levels; mode 4 has 3 bits and a quint, so 5 * 8 =
// 40.
int endpointLevels(const UastcMode& mode) {
    const int base = 1 << mode.endpointBits;
    return mode.quant == Quant::Trits ? 3 * base : mode.quant == Quant::Quints ? 5 * base : base;
}

// code holds the trit or quint above the plain bits, and the tables are indexed by that whole
// number. The cases cover just the bit widths found in kUastcModes; a row with another width would
// need its own table.
uint8_t unquantEndpoint(const UastcMode& mode, int code) {
    if (mode.quant == Quant::Bits) return replicate(code, mode.endpointBits);
    if (mode.quant == Quant::Quints) return mode.endpointBits == 3 ? kUnquantQuint3[code] : kUnquantQuint5[code];
    switch (mode.endpointBits) {
    case 2: return kUnquantTrit2[code];
    case 4: return kUnquantTrit4[code];
    default: return kUnquantTrit6[code];
    }
}

uint8_t unquantWeight(int weightBits, int weight) { return kWeightTables[weightBits][weight]; }

// The pattern is not checked here and must be below the mode's patternCount.
const uint8_t* subsetMap(int mode, int pattern) {
    switch (kUastcModes[mode].subsets) {
    case 2: return mode == 7 ? kPatterns2Mode7[pattern] : kPatterns2[pattern];
    case 3: return kPatterns3[pattern];
    default: return kSingleSubset;
    }
}

namespace {

// First texel of each subset for every pattern of the three pattern tables.
struct AnchorTables {
    uint8_t texel[3][30][3] = {};
    AnchorTables() {
        // This order must match the numbers patternTable() returns, since anchors() uses them as
        // the first index.
        const int modes[3] = {2, 7, 3};  // one mode per table
        for (int table = 0; table < 3; ++table) {
            const UastcMode& m = kUastcModes[modes[table]];
            for (int pattern = 0; pattern < m.patternCount; ++pattern) {
                const uint8_t* map = subsetMap(modes[table], pattern);
                // Texels are visited from 15 down to 0, so the last write for a subset is its
                // lowest texel.
                for (int s = 0; s < m.subsets; ++s)
                    for (int t = 15; t >= 0; --t)
                        if (map[t] == s) texel[table][pattern][s] = uint8_t(t);
            }
        }
    }
};
// Filled by a constructor at start-up, so static initializers in other sources cannot count on it
// for multi-subset modes.
const AnchorTables kAnchorTables;

}  // namespace

void anchors(int mode, int pattern, int out[3]) {
    out[0] = out[1] = out[2] = 0;
    const UastcMode& m = kUastcModes[mode];
    // With one subset the anchor is texel 0 and the pattern is ignored.
    if (m.subsets == 1) return;
    for (int s = 0; s < m.subsets; ++s) out[s] = kAnchorTables.texel[patternTable(mode)][pattern][s];
}

// Mode 17 stores no component select: its two channels are grey and alpha, and the second plane
// belongs to alpha.
int secondPlaneChannel(const UastcBlock& block) { return block.mode == 17 ? 3 : block.csel; }

bool unpackUastc(const uint8_t in[kUastcBlockBytes], UastcBlock& b) {
    b = UastcBlock{};
    const uint8_t mode = kModeLookup[in[0] & 0x7F];
    // Code 19 is a valid prefix but has no row in kUastcModes. On a false return b may be partly
    // filled and must not be used.
    if (mode == kUnknownMode || mode == 19) return false;
    b.mode = mode;
    BitReader bits(in);
    bits.get(kModeCodes[mode].length);
    if (mode == kUastcSolidMode) {
        for (auto& c : b.solid) c = uint8_t(bits.get(8));
        b.etc1d = uint8_t(bits.get(1));
        b.etc1i = uint8_t(bits.get(3));
        b.etc1s = uint8_t(bits.get(2));
        b.etc1r = uint8_t(bits.get(5));
        b.etc1g = uint8_t(bits.get(5));
        b.etc1b = uint8_t(bits.get(5));
        return true;
    }
    const UastcMode& m = kUastcModes[mode];
    readConfig(bits, m, b);
    // Has to come before the pattern is used as an index by anchorMask() below or by subsetMap()
    // later.
    if (m.patternBits && b.pattern >= m.patternCount) return false;

    const int count = endpointCount(m);
    uint8_t packed[18] = {};  // trits or quints per endpoint
    if (m.quant == Quant::Trits) {
        for (int first = 0; first < count; first += 5) {
            // The last group may be short: mode 3's 18 endpoints make groups of 5, 5, 5 and 3, or
            // 8 + 8 + 8 + 5 = 29 bits.
            const int n = count - first < 5 ? count - first : 5;
            int group = bits.get(n == 5 ? 8 : tritGroupBits(n));
            // The first trit is the lowest base-3 digit: 200 gives 2, 0, 1, 1, 2. Eight bits can
            // also hold 243 to 255, which are no sum of five trits; the remainder still keeps each
            // digit below 3.
            for (int i = 0; i < n; ++i, group /= 3) packed[first + i] = uint8_t(group % 3);
        }
    } else if (m.quant == Quant::Quints) {
        for (int first = 0; first < count; first += 3) {
            const int n = count - first < 3 ? count - first : 3;
            int group = bits.get(quintGroupBits(n));
            for (int i = 0; i < n; ++i, group /= 5) packed[first + i] = uint8_t(group % 5);
        }
    }
    // The plain bits follow after all groups. In mode 4, quint 4 with low bits 5 becomes 4 * 8 + 5
    // = 37.
    for (int i = 0; i < count; ++i)
        b.endpoints[i] = uint8_t((packed[i] << m.endpointBits) | bits.get(m.endpointBits));

    const unsigned anchorTexels = anchorMask(mode, b.pattern);
    for (int t = 0; t < 16; ++t) {
        // An anchor's top weight bit is not stored and reads as 0. Mode 18 needs this to fit: 19
        // bits of code and configuration, 30 of endpoints and 16 * 5 - 1 = 79 of weights make 128.
        // In mode 13 an anchor weight takes no bits at all.
        const int w = m.weightBits - int((anchorTexels >> t) & 1);
        for (int p = 0; p < m.planes; ++p) b.weights[p][t] = uint8_t(bits.get(w));
    }
    return true;
}

// Nothing is validated: the mode needs a table row, the pattern must be in range, and anchor
// weights must have their top bit clear, because put() would drop it silently and change the
// texel.
void packUastc(const UastcBlock& b, uint8_t out[kUastcBlockBytes]) {
    BitWriter bits(out);
    bits.put(kModeCodes[b.mode].value, kModeCodes[b.mode].length);
    if (b.mode == kUastcSolidMode) {
        for (uint8_t c : b.solid) bits.put(c, 8);
        bits.put(b.etc1d, 1);
        bits.put(b.etc1i, 3);
        bits.put(b.etc1s, 2);
        bits.put(b.etc1r, 5);
        bits.put(b.etc1g, 5);
        bits.put(b.etc1b, 5);
        return;
    }
    const UastcMode& m = kUastcModes[b.mode];
    bits.put(b.bc1h0, 1);
    if (m.hasBc1h1) bits.put(b.bc1h1, 1);
    bits.put(b.etc1f, 1);
    bits.put(b.etc1d, 1);
    bits.put(b.etci0, 3);
    bits.put(b.etci1, 3);
    if (m.hasEtcBias) bits.put(b.etcbi, 5);
    if (m.hasEtc2Alpha) {
        bits.put(b.etc2t, 4);
        bits.put(b.etc2m, 4);
    }
    if (m.patternBits) bits.put(b.pattern, m.patternBits);
    if (m.hasComponentSelect) bits.put(b.csel, 2);

    const int count = endpointCount(m);
    const int low = (1 << m.endpointBits) - 1;
    if (m.quant == Quant::Trits) {
        for (int first = 0; first < count; first += 5) {
            const int n = count - first < 5 ? count - first : 5;
            int group = 0;
            // Runs backwards so that the first endpoint ends up as the lowest digit, the one
            // unpackUastc takes off first: trits 2, 0, 1 give (1 * 3 + 0) * 3 + 2 = 11.
            for (int i = n - 1; i >= 0; --i) group = group * 3 + (b.endpoints[first + i] >> m.endpointBits);
            bits.put(group, n == 5 ? 8 : tritGroupBits(n));
        }
    } else if (m.quant == Quant::Quints) {
        for (int first = 0; first < count; first += 3) {
            const int n = count - first < 3 ? count - first : 3;
            int group = 0;
            for (int i = n - 1; i >= 0; --i) group = group * 5 + (b.endpoints[first + i] >> m.endpointBits);
            bits.put(group, quintGroupBits(n));
        }
    }
    for (int i = 0; i < count; ++i) bits.put(b.endpoints[i] & low, m.endpointBits);

    const unsigned anchorTexels = anchorMask(b.mode, b.pattern);
    for (int t = 0; t < 16; ++t) {
        const int w = m.weightBits - int((anchorTexels >> t) & 1);
        for (int p = 0; p < m.planes; ++p) bits.put(b.weights[p][t], w);
    }
}

// Expects fields that unpackUastc accepted or an equally valid block; mode and pattern are used as
// indices unchecked.
void decodeUastc(const UastcBlock& b, uint8_t rgba[64]) {
    if (b.mode == kUastcSolidMode) {
        for (int t = 0; t < 16; ++t) std::memcpy(rgba + 4 * t, b.solid, 4);
        return;
    }
    const UastcMode& m = kUastcModes[b.mode];
    // Endpoints per subset and RGBA channel, low and high, 8-bit.
    int ends[3][4][2];
    for (int s = 0; s < m.subsets; ++s) {
        // Codes are stored subset by subset, and within one as low, high for each channel; in mode
        // 9 the second subset starts at code 8.
        const uint8_t* codes = b.endpoints + s * m.channels * 2;
        for (int e = 0; e < 2; ++e) {
            int values[4] = {};
            for (int c = 0; c < m.channels; ++c) values[c] = unquantEndpoint(m, codes[2 * c + e]);
            if (m.channels == 2) {
                ends[s][0][e] = ends[s][1][e] = ends[s][2][e] = values[0];
                ends[s][3][e] = values[1];
            } else {
                for (int c = 0; c < 3; ++c) ends[s][c][e] = values[c];
                // Both ends are 255 without stored alpha, so the texel weights make no difference
                // to it.
                ends[s][3][e] = m.channels == 4 ? values[3] : 255;
            }
        }
    }
    ChannelRamp ramps[3][4];
    for (int s = 0; s < m.subsets; ++s)
        for (int c = 0; c < 4; ++c) ramps[s][c] = ChannelRamp(ends[s][c][0], ends[s][c][1]);
    const uint8_t* map = subsetMap(b.mode, b.pattern);
    const int second = m.planes == 2 ? secondPlaneChannel(b) : -1;
    for (int t = 0; t < 16; ++t) {
        const int s = map[t];
        int weights[4];
        weights[0] = weights[1] = weights[2] = weights[3] = unquantWeight(m.weightBits, b.weights[0][t]);
        // The second plane replaces the weight of a single channel; the others keep the first
        // plane's.
        if (second >= 0) weights[second] = unquantWeight(m.weightBits, b.weights[1][t]);
        for (int c = 0; c < 4; ++c) rgba[4 * t + c] = uint8_t(ramps[s][c].at(weights[c]));
    }
}

void decodeUastcBlock(const uint8_t in[kUastcBlockBytes], uint8_t rgba[64]) {
    UastcBlock block;
    // unpackUastc must run first, as it fills in the mode tested next. An etc2m of 0 in a mode
    // with ETC2 alpha fields is refused only here; unpackUastc itself accepts it.
    const bool valid = unpackUastc(in, block) &&
                       !(block.mode != kUastcSolidMode && kUastcModes[block.mode].hasEtc2Alpha && block.etc2m == 0);
    if (valid) return decodeUastc(block, rgba);
    // Refused blocks become opaque magenta, so the caller gets 16 defined texels and no error.
    for (int t = 0; t < 16; ++t) {
        rgba[4 * t + 0] = 255;
        rgba[4 * t + 1] = 0;
        rgba[4 * t + 2] = 255;
        rgba[4 * t + 3] = 255;
    }
}

}  // namespace vr::texcodec

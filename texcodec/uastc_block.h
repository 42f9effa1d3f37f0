#pragma once

#include <cstdint>

namespace vr::texcodec {

constexpr int kUastcBlockBytes = 16;
constexpr int kUastcSolidMode = 8;
constexpr int kUastcModeCount = 19;  // 0..18; 19 is reserved

enum class Quant : uint8_t { Bits, Trits, Quints };

// Layout of one interpolated UASTC mode.
struct UastcMode {
    uint8_t subsets;
    uint8_t planes;
    uint8_t channels;  // 3: RGB, 4: RGBA, 2: luminance and alpha
    uint8_t endpointBits;
    Quant quant;
    uint8_t weightBits;
    uint8_t patternBits;
    uint8_t patternCount;
    bool hasBc1h1;
    bool hasEtcBias;
    bool hasEtc2Alpha;
    bool hasComponentSelect;
};
extern const UastcMode kUastcModes[kUastcModeCount];

// A block with every field unpacked. Endpoints are quantised codes
// ((trit or quint << endpointBits) | bits) in stream order: per subset, per
// channel, low then high.
struct UastcBlock {
    uint8_t mode = 0;
    uint8_t solid[4] = {};
    uint8_t bc1h0 = 0, bc1h1 = 0;
    uint8_t etc1f = 0, etc1d = 0, etci0 = 0, etci1 = 0, etcbi = 0;
    uint8_t etc2t = 0, etc2m = 0;
    uint8_t etc1i = 0, etc1s = 0, etc1r = 0, etc1g = 0, etc1b = 0;  // solid blocks
    uint8_t pattern = 0;
    uint8_t csel = 0;
    uint8_t endpoints[18] = {};
    uint8_t weights[2][16] = {};
};

int endpointCount(const UastcMode& mode);
int endpointLevels(const UastcMode& mode);
uint8_t unquantEndpoint(const UastcMode& mode, int code);
// Weight value (0..64) of a quantised weight.
uint8_t unquantWeight(int weightBits, int weight);
// One 8-bit channel between two 8-bit endpoints at a weight of 0..64, as the
// decoder computes it: endpoints widened to 16 bits by replication, then
// ((low * (64 - w) + high * w + 32) >> 6) >> 8, which never goes negative
// and so is one shift of a base and a span.
struct ChannelRamp {
    int base, span;
    ChannelRamp() = default;  // unset, for arrays filled before use
    ChannelRamp(int low, int high) : base(low * 257 * 64 + 32), span((high - low) * 257) {}
    int at(int weight) const { return (base + span * weight) >> 14; }
};
inline int interpolateUastc(int low, int high, int weight) { return ChannelRamp(low, high).at(weight); }
// The pattern table a partitioned mode draws from: 0 two subsets, 1 mode 7's
// two subsets, 2 three subsets.
inline int patternTable(int mode) { return mode == 7 ? 1 : kUastcModes[mode].subsets == 3 ? 2 : 0; }
// Subset of each texel, and the first texel of each subset.
const uint8_t* subsetMap(int mode, int pattern);
void anchors(int mode, int pattern, int out[3]);
// Channel of the second plane (0..3) for dual-plane modes.
int secondPlaneChannel(const UastcBlock& block);

// False for a block that must decode to the error colour: reserved or
// unknown mode, pattern out of range.
bool unpackUastc(const uint8_t in[kUastcBlockBytes], UastcBlock& block);
void packUastc(const UastcBlock& block, uint8_t out[kUastcBlockBytes]);

// Decodes an unpacked, valid block to 16 RGBA texels in raster order.
void decodeUastc(const UastcBlock& block, uint8_t rgba[64]);
// Decodes a packed block; invalid blocks give (255, 0, 255, 255).
void decodeUastcBlock(const uint8_t in[kUastcBlockBytes], uint8_t rgba[64]);

}  // namespace vr::texcodec

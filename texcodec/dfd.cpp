/*
 * Writes the data format descriptors of UASTC and ETC1S textures and reads descriptors back from
 * file bytes. Both builders go through basicDfd, which puts a 4-byte total size before one basic
 * block. parseDfd checks each size before it reads what the size covers and copies the basic
 * block's fields out. Its output is meaningful only on success, because a later block can still
 * fail after the fields are filled.
 */
#include "texcodec/dfd.h"

#include "texcodec/byte_io.h"
#include "texcodec/texcodec.h"

namespace vr::texcodec {

namespace {

constexpr uint32_t kBasicBlockHeader = 24;
constexpr uint32_t kSampleSize = 16;
constexpr uint16_t kDfdVersion = 2;

struct Sample {
    uint16_t bitOffset;
    uint8_t bitLength;  // minus one
    uint8_t channelId;
};

std::vector<uint8_t> basicDfd(uint8_t model, bool srgb, uint8_t blockDimension, uint8_t bytesPlane0,
                              std::span<const Sample> samples) {
    std::vector<uint8_t> out;
    // One sample gives a block of 24 + 16 = 40 bytes and a total of 44; two samples give 56 and
    // 60.
    const uint32_t blockSize = kBasicBlockHeader + kSampleSize * uint32_t(samples.size());
    append32(out, 4 + blockSize);
    append32(out, 0);  // vendor 0, basic descriptor type 0
    append16(out, kDfdVersion);
    append16(out, uint16_t(blockSize));
    append8(out, model);
    append8(out, srgb ? kPrimariesBt709 : kPrimariesUnspecified);
    append8(out, srgb ? kTransferSrgb : kTransferLinear);
    append8(out, 0);  // flags: alpha not premultiplied
    // Dimensions are stored minus one: 3 stands for 4 texels, and the 0 in the last two for a
    // single one.
    for (int i = 0; i < 4; ++i) append8(out, i < 2 ? blockDimension : 0);
    append8(out, bytesPlane0);
    for (int i = 1; i < 8; ++i) append8(out, 0);
    for (const Sample& s : samples) {
        append16(out, s.bitOffset);
        append8(out, s.bitLength);
        append8(out, s.channelId);
        append32(out, 0);  // sample position
        // The lower and upper bounds of the sample, covering the full 32-bit range.
        append32(out, 0);
        append32(out, 0xFFFFFFFFu);
    }
    return out;
}

}  // namespace

// One sample covers the 128-bit block, stored as 127. Plane 0 counts 16 bytes per block, or 0
// under supercompression, where blocks have no fixed size.
std::vector<uint8_t> uastcDfd(bool alpha, bool srgb, bool supercompressed) {
    const Sample sample{0, 127, alpha ? kUastcChannelRgba : kUastcChannelRgb};
    return basicDfd(kModelUastc, srgb, 3, supercompressed ? 0 : 16, {&sample, 1});
}

// Colour takes the first 64 bits and alpha the next 64. Without alpha only the first sample is
// passed on, and the plane size is 0 because ETC1S is always supercompressed here.
std::vector<uint8_t> etc1sDfd(bool alpha, bool srgb) {
    const Sample samples[2] = {{0, 63, kEtc1sChannelRgb}, {64, 63, kEtc1sChannelAaa}};
    return basicDfd(kModelEtc1s, srgb, 3, 0, {samples, size_t(alpha ? 2 : 1)});
}

int parseDfd(std::span<const uint8_t> dfd, BasicDescriptor& out) {
    // The length test comes first so that load32 has its four bytes.
    if (dfd.size() < 4 || load32(dfd.data()) != dfd.size()) return TEXCODEC_FILE_DATA_ERROR;
    // Every block must fit exactly; the first must be the basic block.
    size_t at = 4;
    bool first = true;
    while (at < dfd.size()) {
        if (dfd.size() - at < 8) return TEXCODEC_FILE_DATA_ERROR;
        const uint8_t* block = dfd.data() + at;
        const uint32_t vendorAndType = load32(block);
        const uint16_t blockSize = load16(block + 6);
        // The minimum of 8 also guarantees progress: a block size of 0 would keep the loop in
        // place forever.
        if (blockSize < 8 || blockSize > dfd.size() - at) return TEXCODEC_FILE_DATA_ERROR;
        if (first) {
            // A basic block must be 24 bytes plus whole samples. 41 leaves one byte over and is
            // refused, while 24 passes with no samples.
            if (vendorAndType != 0 || blockSize < kBasicBlockHeader ||
                (blockSize - kBasicBlockHeader) % kSampleSize != 0)
                return TEXCODEC_FILE_DATA_ERROR;
            out.colorModel = block[8];
            out.primaries = block[9];
            out.transfer = block[10];
            out.bytesPlane0 = block[16];
            out.channelIds.clear();
            // The channel is the low four bits of a sample's fourth byte; the high bits hold
            // qualifiers and are dropped.
            for (uint32_t s = kBasicBlockHeader; s < blockSize; s += kSampleSize)
                out.channelIds.push_back(block[s + 3] & 0x0F);
            first = false;
        }
        at += blockSize;
    }
    // `first` is still set when the descriptor is only its 4-byte size, with no block at all.
    return first ? TEXCODEC_FILE_DATA_ERROR : TEXCODEC_SUCCESS;
}

}  // namespace vr::texcodec

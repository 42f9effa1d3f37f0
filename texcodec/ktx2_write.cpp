/*
 * Lays out a KTX2 file front to back in one growing buffer, taking each section's position from
 * the buffer's size as it is added. The index is therefore reserved as zeros first and filled in
 * at the end. Level bytes are stored as given: supercompression has to be done before the call,
 * and the scheme only labels it.
 */
#include <string_view>

#include "texcodec/byte_io.h"
#include "texcodec/dfd.h"
#include "texcodec/ktx2.h"

namespace vr::texcodec {

namespace {

constexpr uint8_t kIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::string_view kWriter = "libtexcodec 1.0";
constexpr size_t kHeaderSize = 80;
constexpr size_t kLevelEntrySize = 24;

std::vector<uint8_t> writerKeyValue() {
    std::vector<uint8_t> out;
    constexpr std::string_view key = "KTXwriter";
    // Counts key, value and both NULs, but neither itself nor the padding: 9 + 1 + 15 + 1 = 26.
    append32(out, uint32_t(key.size() + 1 + kWriter.size() + 1));
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(0);
    out.insert(out.end(), kWriter.begin(), kWriter.end());
    out.push_back(0);
    padTo(out, 4);
    return out;
}

}  // namespace

std::vector<uint8_t> writeKtx2(const Ktx2Description& d, std::span<const uint8_t> globalData,
                               std::span<const uint8_t> level, uint64_t uncompressedLength) {
    const bool supercompressed = d.scheme != Supercompression::None;
    const std::vector<uint8_t> dfd =
        d.payload == Payload::Etc1s ? etc1sDfd(d.alpha, d.srgb) : uastcDfd(d.alpha, d.srgb, supercompressed);
    const std::vector<uint8_t> kvd = writerKeyValue();

    std::vector<uint8_t> out(kIdentifier, kIdentifier + sizeof kIdentifier);
    append32(out, kVkFormatUndefined);
    append32(out, 1);  // typeSize
    append32(out, d.width);
    append32(out, d.height);
    append32(out, 0);  // depth
    append32(out, 0);  // layers
    append32(out, 1);  // faces
    append32(out, 1);  // levels
    append32(out, uint32_t(d.scheme));
    // Twelve identifier bytes and nine 32-bit fields put the index at byte 48. The resize
    // zero-fills up to byte 104, where the descriptor begins.
    const size_t indexAt = out.size();
    out.resize(kHeaderSize + kLevelEntrySize);

    const size_t dfdAt = out.size();
    out.insert(out.end(), dfd.begin(), dfd.end());
    const size_t kvdAt = out.size();
    out.insert(out.end(), kvd.begin(), kvd.end());
    // Stays 0 without global data, to go with its zero length.
    size_t sgdAt = 0;
    if (!globalData.empty()) {
        padTo(out, 8);
        sgdAt = out.size();
        out.insert(out.end(), globalData.begin(), globalData.end());
    }
    // Without supercompression a UASTC level starts on a whole block.
    if (!supercompressed) padTo(out, 16);
    const size_t levelAt = out.size();
    out.insert(out.end(), level.begin(), level.end());

    store32(out, indexAt + 0, uint32_t(dfdAt));
    store32(out, indexAt + 4, uint32_t(dfd.size()));
    store32(out, indexAt + 8, uint32_t(kvdAt));
    store32(out, indexAt + 12, uint32_t(kvd.size()));
    store64(out, indexAt + 16, sgdAt);
    store64(out, indexAt + 24, globalData.size());
    store64(out, kHeaderSize + 0, levelAt);
    store64(out, kHeaderSize + 8, level.size());
    // With no supercompression the caller must pass level.size() here, or parseKtx2 rejects the
    // file; for BasisLZ it expects 0.
    store64(out, kHeaderSize + 16, d.scheme == Supercompression::BasisLZ ? 0 : uncompressedLength);
    return out;
}

}  // namespace vr::texcodec

/*
 * Turns the bytes of a KTX2 file into a Ktx2File whose spans point into those bytes, or returns a
 * result code at the first check that fails. The checks run from the outside in: identifier,
 * header fields, section and level ranges, and then the contents of the descriptor and key/value
 * sections, which may be sliced only once their ranges are known to fit. The format found there
 * gives a block size, from which each level's length is computed and held against the level index.
 * The output's image counts are filled in during that last step, so its contents mean something
 * only on success.
 */
#include <algorithm>
#include <cstring>

#include "texcodec/byte_io.h"
#include "texcodec/dfd.h"
#include "texcodec/ktx2.h"
#include "texcodec/texcodec.h"

namespace vr::texcodec {

namespace {

constexpr uint8_t kIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
// 12 identifier bytes, thirteen 32-bit fields and two 64-bit ones: 12 + 52 + 16 = 80.
constexpr uint64_t kHeaderSize = 80;
constexpr uint64_t kLevelEntrySize = 24;

struct Header {
    uint32_t vkFormat, typeSize, width, height, depth, layers, faces, levels, scheme;
    uint32_t dfdOffset, dfdLength, kvdOffset, kvdLength;
    uint64_t sgdOffset, sgdLength;
};

Header readHeader(const uint8_t* p) {
    Header h;
    // The order here is the file order, since field i is read at byte 12 + 4i. The last,
    // kvdLength, is at 60 and ends where sgdOffset starts at 64. The caller must have checked that
    // the whole header is present.
    uint32_t* fields[] = {&h.vkFormat, &h.typeSize, &h.width,     &h.height,    &h.depth,
                          &h.layers,   &h.faces,    &h.levels,    &h.scheme,    &h.dfdOffset,
                          &h.dfdLength, &h.kvdOffset, &h.kvdLength};
    for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = load32(p + 12 + 4 * i);
    h.sgdOffset = load64(p + 64);
    h.sgdLength = load64(p + 72);
    return h;
}

// The typeSize a Vulkan format takes: 1 for 8-bit, block-compressed and
// undefined (Basis Universal) formats, otherwise the size of the packed word
// or of one component. 0 for a format not listed.
uint32_t typeSizeOf(uint32_t vkFormat) {
    struct Range {
        uint32_t first, last, typeSize;
    };
    static constexpr Range kRanges[] = {
        {0, 1, 1},        // undefined, R4G4 packed in a byte
        {2, 8, 2},        // 16-bit packed
        {9, 50, 1},       // 8-bit components
        {51, 69, 4},      // 32-bit packed
        {70, 97, 2},      // 16-bit components
        {98, 109, 4},     // 32-bit components
        {110, 121, 8},    // 64-bit components
        {122, 123, 4},    // 32-bit packed floats
        {124, 124, 2},    // D16
        {125, 126, 4},    // X8_D24, D32
        {127, 127, 1},    // S8
        {128, 128, 2},    // D16_S8
        {129, 130, 4},    // D24_S8, D32_S8
        {131, 184, 1},    // BC, ETC2, EAC, ASTC blocks
        {1000054000, 1000054007, 1},  // PVRTC blocks
        {1000066000, 1000066013, 1},  // ASTC HDR blocks
        {1000340000, 1000340001, 2},  // A4R4G4B4, A4B4G4R4
    };
    for (const Range& r : kRanges)
        if (vkFormat >= r.first && vkFormat <= r.last) return r.typeSize;
    return 0;
}

bool typeSizeFits(uint32_t vkFormat, uint32_t typeSize) {
    const uint32_t required = typeSizeOf(vkFormat);
    // An unlisted format passes with any plausible size, so that classify can report it as
    // unsupported rather than as damaged data.
    return required ? typeSize == required : typeSize == 1 || typeSize == 2 || typeSize == 4 || typeSize == 8;
}

// Gives 0 for both 0 and 1, and 2 for 5.
uint32_t floorLog2(uint32_t v) {
    uint32_t log = 0;
    while (v >>= 1) ++log;
    return log;
}

// Product of the factors, false when it overflows 64 bits.
bool multiply(std::initializer_list<uint64_t> factors, uint64_t& product) {
    // After an overflow `product` holds a wrapped value, so callers must not use it when this
    // returns false.
    product = 1;
    for (uint64_t f : factors)
        if (__builtin_mul_overflow(product, f, &product)) return false;
    return true;
}

// Key/value entries must tile the section exactly, each with a NUL-terminated key.
int checkKeyValues(std::span<const uint8_t> kvd) {
    size_t at = 0;
    while (at < kvd.size()) {
        // `at` never passes the end, so comparing against the remaining bytes cannot wrap, as
        // adding a length from the file to `at` could.
        if (kvd.size() - at < 4) return TEXCODEC_FILE_DATA_ERROR;
        const uint32_t length = load32(kvd.data() + at);
        at += 4;
        // Two bytes are the least that a one-character key and its NUL take.
        if (length < 2 || length > kvd.size() - at) return TEXCODEC_FILE_DATA_ERROR;
        if (!std::memchr(kvd.data() + at, 0, length)) return TEXCODEC_FILE_DATA_ERROR;
        // Lengths round up to a multiple of 4, so 5 takes 8 bytes. The last entry's padding must
        // be present too.
        const size_t padded = (size_t(length) + 3) & ~size_t(3);
        if (padded > kvd.size() - at) return TEXCODEC_FILE_DATA_ERROR;
        at += padded;
    }
    return TEXCODEC_SUCCESS;
}

struct Format {
    Payload payload;
    uint32_t blockSide;  // texels
    uint32_t blockBytes;
};

int classify(const Header& h, const BasicDescriptor& dfd, Format& format) {
    if (h.vkFormat == kVkFormatRgba8Unorm || h.vkFormat == kVkFormatRgba8Srgb) {
        // Plain pixels count as blocks of one texel and 4 bytes, so the level arithmetic needs no
        // special case.
        format = {Payload::Rgba8, 1, 4};
        return TEXCODEC_SUCCESS;
    }
    // Both Basis Universal payloads leave the Vulkan format undefined, so only the descriptor's
    // colour model tells them apart.
    if (h.vkFormat != kVkFormatUndefined) return TEXCODEC_UNSUPPORTED_FEATURE;
    if (dfd.colorModel == kModelUastc) format = {Payload::Uastc, 4, 16};
    else if (dfd.colorModel == kModelEtc1s) format = {Payload::Etc1s, 4, 8};
    else return TEXCODEC_UNSUPPORTED_FEATURE;
    return TEXCODEC_SUCCESS;
}

}  // namespace

int parseKtx2(std::span<const uint8_t> file, Ktx2File& out) {
    const uint64_t size = file.size();
    // Handled separately because comparing zero bytes below would count as a match.
    if (size == 0) return TEXCODEC_UNKNOWN_FILE_FORMAT;
    // Compares only the bytes there are, so a file cut off inside a correct identifier is reported
    // as truncated, not as an unknown format.
    if (std::memcmp(file.data(), kIdentifier, std::min<size_t>(size, sizeof kIdentifier)) != 0)
        return TEXCODEC_UNKNOWN_FILE_FORMAT;
    if (size < kHeaderSize) return TEXCODEC_FILE_UNEXPECTED_EOF;
    const Header h = readHeader(file.data());
    const uint64_t levelCount = std::max<uint32_t>(1, h.levels);
    // Header fields that contradict KTX2 or each other.
    const uint32_t largest = std::max({h.width, h.height, h.depth});
    // Cube maps must be square and have no depth. The level count may not exceed a full mip chain:
    // 256 x 64 allows 1 + 8 = 9 levels.
    if (h.width == 0 || (h.height == 0 && h.depth != 0) || (h.faces != 1 && h.faces != 6) ||
        (h.faces == 6 && (h.width != h.height || h.depth != 0)) || !typeSizeFits(h.vkFormat, h.typeSize) ||
        levelCount > 1 + floorLog2(largest))
        return TEXCODEC_FILE_DATA_ERROR;
    if (h.scheme > uint32_t(Supercompression::Zlib)) return TEXCODEC_UNSUPPORTED_FEATURE;
    const auto scheme = Supercompression(h.scheme);
    // The level count is at most 32 by now, so the index size cannot overflow and the vector below
    // stays small.
    if (!fitsWithin(kHeaderSize, levelCount * kLevelEntrySize, size) || !fitsWithin(h.dfdOffset, h.dfdLength, size) ||
        !fitsWithin(h.kvdOffset, h.kvdLength, size) || !fitsWithin(h.sgdOffset, h.sgdLength, size))
        return TEXCODEC_FILE_UNEXPECTED_EOF;
    std::vector<LevelIndexEntry> levels(levelCount);
    for (uint64_t p = 0; p < levelCount; ++p) {
        const uint8_t* entry = file.data() + kHeaderSize + p * kLevelEntrySize;
        levels[p] = {load64(entry), load64(entry + 8), load64(entry + 16)};
        if (!fitsWithin(levels[p].byteOffset, levels[p].byteLength, size)) return TEXCODEC_FILE_UNEXPECTED_EOF;
    }


    BasicDescriptor dfd;
    // Any nonzero code ends the parse, so these early returns rely on TEXCODEC_SUCCESS being 0.
    if (int r = parseDfd(file.subspan(h.dfdOffset, h.dfdLength), dfd)) return r;
    if (int r = checkKeyValues(file.subspan(h.kvdOffset, h.kvdLength))) return r;
    Format format;
    if (int r = classify(h, dfd, format)) return r;
    // Comparing the conditions as booleans demands both directions: ETC1S exactly with BasisLZ,
    // and BasisLZ exactly with global data. Refusing an empty channel list here is what makes
    // channelIds[0] valid further down.
    if (dfd.channelIds.empty() || (format.payload == Payload::Etc1s) != (scheme == Supercompression::BasisLZ) ||
        (scheme == Supercompression::BasisLZ) != (h.sgdLength > 0))
        return TEXCODEC_FILE_DATA_ERROR;
    if (format.payload == Payload::Etc1s && dfd.channelIds.size() > 2) return TEXCODEC_FILE_DATA_ERROR;

    // Each level's length follows from the format and the dimensions.
    const uint32_t height = std::max<uint32_t>(1, h.height), depth = std::max<uint32_t>(1, h.depth);
    const uint64_t layers = std::max<uint32_t>(1, h.layers);
    out.imagesPerLevel.clear();
    for (uint64_t p = 0; p < levelCount; ++p) {
        // Each side halves rounding down but never below 1, so a width of 5 becomes 2, then 1. The
        // shift stays below 32 because the level count is capped above.
        const uint64_t w = std::max<uint64_t>(1, h.width >> p), hh = std::max<uint64_t>(1, height >> p),
                       d = std::max<uint64_t>(1, depth >> p);
        // Partly covered blocks count in full: 5 texels with 4-texel blocks need 2.
        const uint64_t bx = (w + format.blockSide - 1) / format.blockSide;
        const uint64_t by = (hh + format.blockSide - 1) / format.blockSide;
        uint64_t expected = 0;
        if (!multiply({bx, by, format.blockBytes, d, h.faces, layers}, expected)) return TEXCODEC_FILE_DATA_ERROR;
        const LevelIndexEntry& level = levels[p];
        // Uncompressed levels must match the computed size in both lengths. BasisLZ levels state
        // an uncompressed length of 0, so only their presence can be checked; the other schemes
        // must state the computed size.
        const bool consistent =
            scheme == Supercompression::None      ? level.byteLength == expected && level.uncompressedByteLength == expected
            : scheme == Supercompression::BasisLZ ? level.uncompressedByteLength == 0 && level.byteLength > 0
                                                  : level.uncompressedByteLength == expected && level.byteLength > 0;
        if (!consistent) return TEXCODEC_FILE_DATA_ERROR;
        // Cannot overflow, since these factors are part of the product that multiply has just
        // accepted and the remaining ones are at least 1. The same holds for imageLength.
        out.imagesPerLevel.push_back(d * h.faces * layers);
        if (p == 0) {
            out.level0Length = expected;
            out.imageLength = bx * by * format.blockBytes;
        }
    }
    out.payload = format.payload;
    out.scheme = scheme;
    out.srgb = format.payload == Payload::Rgba8 ? h.vkFormat == kVkFormatRgba8Srgb : dfd.transfer == kTransferSrgb;
    // ETC1S shows alpha by a second channel, whereas UASTC does so by the id of its first.
    out.alpha = format.payload == Payload::Etc1s ? dfd.channelIds.size() == 2 : dfd.channelIds[0] != kUastcChannelRgb;
    out.width = h.width;
    out.height = height;
    out.globalData = file.subspan(h.sgdOffset, h.sgdLength);
    out.level0 = file.subspan(levels[0].byteOffset, levels[0].byteLength);
    return TEXCODEC_SUCCESS;
}

}  // namespace vr::texcodec

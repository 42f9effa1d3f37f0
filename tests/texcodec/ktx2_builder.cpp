/*
 * Assembles KTX2 files in memory as little-endian byte strings, with helpers to read and patch
 * them. The builder writes the header, a zeroed level index, the data format descriptor, the
 * key/value data and then the levels, going back to fill each index entry once that level's place
 * is known. Section offsets are computed ahead, so the sections must be appended in just that
 * order. Header values are written as given, without checks, which lets a test describe a file
 * that contradicts itself.
 */
#include "ktx2_builder.h"

#include <zlib.h>
#include <zstd.h>

#include <fstream>
#include <sstream>

namespace vr::test {

namespace {

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
}
void put64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(char(v >> (8 * i)));
}

std::string rgbaDfd(uint32_t channels) {
    std::string block;
    const uint32_t size = 24 + 16 * channels;
    put32(block, 0);
    put32(block, 2 | size << 16);
    block += std::string("\x01\x01\x01\x00", 4);  // RGBSDA, BT.709, linear
    put32(block, 0);
    block.push_back(char(channels));
    block.append(7, '\0');
    const uint8_t ids[4] = {0, 1, 2, 15};
    for (uint32_t c = 0; c < channels; ++c) {
        // Bit offset, bit length minus one and channel id share this word: alpha, c = 3, gives 24
        // | 7 << 16 | 15 << 24 = 0x0F070018.
        put32(block, (8 * c) | 7u << 16 | uint32_t(ids[c]) << 24);
        put32(block, 0);
        put32(block, 0);
        put32(block, 255);
    }
    std::string dfd;
    put32(dfd, uint32_t(4 + block.size()));
    return dfd + block;
}

std::string compress(const std::vector<uint8_t>& level, uint32_t scheme) {
    if (scheme == 2) {
        std::string out(ZSTD_compressBound(level.size()), '\0');
        out.resize(ZSTD_compress(out.data(), out.size(), level.data(), level.size(), 3));
        return out;
    }
    if (scheme == 3) {
        uLongf length = compressBound(uLong(level.size()));
        std::string out(length, '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &length, level.data(), uLong(level.size()), 6);
        out.resize(length);
        return out;
    }
    // A scheme other than 2 or 3 stores the level as is, while the header still carries that
    // number.
    return std::string(level.begin(), level.end());
}

}  // namespace

std::string buildKtx2(const Ktx2Layout& layout) {
    const size_t levelCount = layout.levels.size();
    const std::string dfd = rgbaDfd(layout.bytesPerTexel == 3 ? 3 : 4);
    std::string kvd;
    for (const auto& [key, value] : layout.keyValues) {
        // The length counts the key, its NUL and the value but not the padding: KTXwriter with a
        // 5-byte value gives 9 + 1 + 5 = 15, and the 19-byte entry is then padded to 20.
        put32(kvd, uint32_t(key.size() + 1 + value.size()));
        kvd += key + '\0' + value;
        while (kvd.size() % 4) kvd.push_back('\0');
    }

    std::string out("\xABKTX 20\xBB\r\n\x1A\n", 12);
    for (uint32_t v : {layout.vkFormat, layout.typeSize, layout.width, layout.height, layout.depth, layout.layers,
                       layout.faces, uint32_t(levelCount), layout.scheme})
        put32(out, v);
    // The fixed header takes 12 + 9 x 4 + 4 x 4 + 2 x 8 = 80 bytes and the index 24 per level, so
    // a single level puts the descriptor at 104.
    const size_t dfdAt = 80 + 24 * levelCount;
    put32(out, uint32_t(dfdAt));
    put32(out, uint32_t(dfd.size()));
    put32(out, uint32_t(dfdAt + dfd.size()));
    put32(out, uint32_t(kvd.size()));
    put64(out, 0);
    put64(out, 0);
    const size_t indexAt = out.size();
    out.append(24 * levelCount, '\0');
    out += dfd + kvd;
    // Smallest level first in the file.
    for (size_t p = levelCount; p-- > 0;) {
        while (layout.scheme == 0 && out.size() % 4) out.push_back('\0');
        const std::string stored = compress(layout.levels[p], layout.scheme);
        // Must run before the level is appended, while out.size() is still the offset where it
        // will start.
        write64(out, indexAt + 24 * p, out.size());
        write64(out, indexAt + 24 * p + 8, stored.size());
        write64(out, indexAt + 24 * p + 16, layout.levels[p].size());
        out += stored;
    }
    return out;
}

// The cast to uint8_t keeps a byte of 0x80 or more from sign-extending over the higher bits. The
// range is not checked: at + 4 must not pass the end.
uint32_t read32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + i]);
    return v;
}
uint64_t read64(const std::string& b, size_t at) { return read32(b, at) | uint64_t(read32(b, at + 4)) << 32; }
void write32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
}
void write64(std::string& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = char(v >> (8 * i));
}

// A file that cannot be opened gives an empty string, not an error.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace vr::test

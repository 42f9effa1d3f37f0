#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vr::texcodec {

constexpr uint32_t kVkFormatUndefined = 0;
constexpr uint32_t kVkFormatRgba8Unorm = 37;
constexpr uint32_t kVkFormatRgba8Srgb = 43;

enum class Supercompression : uint32_t { None = 0, BasisLZ = 1, Zstandard = 2, Zlib = 3 };

// Payload kinds this library reads.
enum class Payload { Uastc, Etc1s, Rgba8 };

struct LevelIndexEntry {
    uint64_t byteOffset = 0;
    uint64_t byteLength = 0;
    uint64_t uncompressedByteLength = 0;
};

// What the writer needs to describe one single-level 2D texture.
struct Ktx2Description {
    Payload payload = Payload::Uastc;
    uint32_t width = 0, height = 0;
    bool srgb = true;
    bool alpha = false;
    Supercompression scheme = Supercompression::None;
};

// Serialises a single-level texture: header, index, DFD, a "KTXwriter" key,
// global data (BasisLZ) and the level's bytes.
std::vector<uint8_t> writeKtx2(const Ktx2Description& description, std::span<const uint8_t> globalData,
                               std::span<const uint8_t> level, uint64_t uncompressedLength);

// A parsed, fully checked file. Spans point into the file's bytes.
struct Ktx2File {
    Payload payload = Payload::Uastc;
    Supercompression scheme = Supercompression::None;
    bool srgb = false;
    bool alpha = false;           // UASTC RGBA or ETC1S with an alpha slice
    uint32_t width = 0, height = 0;  // of level 0, 1 where the file says 0
    std::vector<uint64_t> imagesPerLevel;  // layers x faces x depth slices
    std::span<const uint8_t> globalData;
    std::span<const uint8_t> level0;       // as stored (maybe supercompressed)
    uint64_t level0Length = 0;             // inflated length of the whole level
    uint64_t imageLength = 0;              // inflated length of its first image
};

// Checks every field, offset and length; returns a result code.
int parseKtx2(std::span<const uint8_t> file, Ktx2File& out);

}  // namespace vr::texcodec

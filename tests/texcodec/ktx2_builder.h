#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vr::test {

// A KTX2 file of plain texels built field by field, for the reader's tests.
struct Ktx2Layout {
    uint32_t vkFormat = 37;
    uint32_t typeSize = 1;
    uint32_t width = 0, height = 0, depth = 0, layers = 0, faces = 1;
    uint32_t scheme = 0;               // 0 none, 2 Zstandard, 3 zlib
    uint32_t bytesPerTexel = 4;
    std::vector<std::vector<uint8_t>> levels;  // inflated, level 0 first
    std::vector<std::pair<std::string, std::string>> keyValues = {{"KTXwriter", std::string("test\0", 5)}};
};
std::string buildKtx2(const Ktx2Layout& layout);

// Offsets of header fields, for corrupting files.
namespace ktx2_field {
constexpr size_t kVkFormat = 12, kTypeSize = 16, kWidth = 20, kHeight = 24, kDepth = 28, kLayers = 32,
                 kFaces = 36, kLevels = 40, kScheme = 44, kDfdOffset = 48, kDfdLength = 52, kKvdOffset = 56,
                 kKvdLength = 60, kSgdOffset = 64, kSgdLength = 72, kLevel0Offset = 80, kLevel0Length = 88,
                 kLevel0Uncompressed = 96;
}

uint32_t read32(const std::string& bytes, size_t at);
uint64_t read64(const std::string& bytes, size_t at);
void write32(std::string& bytes, size_t at, uint32_t value);
void write64(std::string& bytes, size_t at, uint64_t value);

std::string readBytes(const std::string& path);

}  // namespace vr::test

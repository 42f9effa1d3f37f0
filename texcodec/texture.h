#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The texture behind the opaque handle: level 0, layer 0, face 0, first slice.
struct TexcodecTexture {
    uint32_t width = 0, height = 0;
    uint32_t vkFormat = 0;      // 37 or 43
    std::vector<uint8_t> rgba;  // rows top-down
};

namespace vr::texcodec {

// Checks a whole KTX2 file and decodes its first image. Returns a result code.
int decodeKtx2(std::span<const uint8_t> bytes, std::unique_ptr<TexcodecTexture>& texture);

}  // namespace vr::texcodec

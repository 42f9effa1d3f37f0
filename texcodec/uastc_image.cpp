/*
 * Converts whole images to and from 4x4 texel blocks, one row of blocks at a time. Each row writes
 * only its own slice of the output, so rows need no locking or order between them. Encoding pads
 * partial edge blocks, and decoding cuts that padding off again.
 */
#include "texcodec/uastc_image.h"

#include <algorithm>
#include <cstring>

#include "texcodec/parallel.h"
#include "texcodec/uastc_block.h"
#include "texcodec/uastc_encode.h"

namespace vr::texcodec {

std::vector<uint8_t> encodeUastcImage(const uint8_t* rgba, uint32_t width, uint32_t height, int level,
                                      bool withAlpha) {
    const uint32_t bx = (width + 3) / 4, by = (height + 3) / 4;
    std::vector<uint8_t> blocks(size_t(bx) * by * kUastcBlockBytes);
    forEachRow(by, [&](uint32_t row) {
        uint8_t texels[64];
        for (uint32_t col = 0; col < bx; ++col) {
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x) {
                    // At width 5, the second block reads column 4 four times. A zero width or
                    // height yields no blocks, so width - 1 can't wrap here.
                    const uint32_t sx = std::min(width - 1, col * 4 + x), sy = std::min(height - 1, row * 4 + y);
                    std::memcpy(texels + 4 * (4 * y + x), rgba + 4 * (size_t(sy) * width + sx), 4);
                }
            encodeUastcBlock(texels, level, withAlpha, blocks.data() + (size_t(row) * bx + col) * kUastcBlockBytes);
        }
    });
    return blocks;
}

// The caller must supply every block and room for 4 * width * height bytes.
void decodeUastcImage(std::span<const uint8_t> blocks, uint32_t width, uint32_t height, uint8_t* rgba) {
    const uint32_t bx = (width + 3) / 4, by = (height + 3) / 4;
    auto decodeRow = [&](uint32_t row) {
        uint8_t texels[64];
        for (uint32_t col = 0; col < bx; ++col) {
            decodeUastcBlock(blocks.data() + (size_t(row) * bx + col) * kUastcBlockBytes, texels);
            // At width 5, block column 1 keeps w = 1 texel per row.
            const uint32_t w = std::min(4u, width - col * 4), h = std::min(4u, height - row * 4);
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(rgba + 4 * ((size_t(row) * 4 + y) * width + col * 4), texels + 16 * y, 4 * w);
        }
    };
    // Threads pay off only on images of some size.
    constexpr uint32_t kRowsPerThreadStart = 64;
    // Counts block rows, so images up to 252 texels high stay on the calling thread.
    if (by < kRowsPerThreadStart) {
        for (uint32_t row = 0; row < by; ++row) decodeRow(row);
    } else {
        forEachRow(by, decodeRow);
    }
}

}  // namespace vr::texcodec

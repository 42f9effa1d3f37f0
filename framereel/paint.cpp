#include "framereel/paint.h"

#include "framereel/encode_failure.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace framereel {
namespace {

// round(value * alpha / 255) for 8-bit operands, without a division.
std::uint32_t scaled(std::uint32_t value, std::uint32_t alpha) {
    const std::uint32_t product = value * alpha + 128;
    return (product + (product >> 8)) >> 8;
}

// The pixel loops use only 32-bit lane operations so that they vectorise;
// the buffer's pixels are written as little-endian words: B, G, R, A. On
// x86-64 they are also built for AVX2, chosen at load time where the processor
// has it: gathering three-byte pixels needs byte shuffles that the baseline
// instruction set lacks.
#if defined(__x86_64__)
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VECTOR_CLONES
#endif

// Opaque pixels are copied in the buffer's channel order.
VECTOR_CLONES void drawOpaqueRow(const std::uint8_t* __restrict rgb, std::uint8_t* __restrict bgra, int width) {
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* source = rgb + 3 * x;
        const std::uint32_t pixel = std::uint32_t{source[2]} | std::uint32_t{source[1]} << 8 |
                                    std::uint32_t{source[0]} << 16 | 0xff000000u;
        std::memcpy(bgra + 4 * x, &pixel, 4);
    }
}

// Straight alpha drawn over opaque black in 8-bit sRGB: each colour is
// scaled by its alpha and the result is opaque.
VECTOR_CLONES void drawOverBlackRow(const std::uint8_t* __restrict rgba, std::uint8_t* __restrict bgra, int width) {
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* source = rgba + 4 * x;
        const std::uint32_t alpha = source[3];
        const std::uint32_t pixel = scaled(source[2], alpha) | scaled(source[1], alpha) << 8 |
                                    scaled(source[0], alpha) << 16 | 0xff000000u;
        std::memcpy(bgra + 4 * x, &pixel, 4);
    }
}

}  // namespace

void paint(const ImageBand& band, PixelBuffer& buffer) {
    if (buffer.baseAddress() == nullptr || band.width > buffer.width() || band.firstRow + band.rowCount > buffer.height())
        throw EncodeFailure{"Could not prepare the video surface."};
    for (int row = 0; row < band.rowCount; ++row) {
        const std::uint8_t* source = band.pixels + row * band.bytesPerRow;
        std::uint8_t* target = buffer.baseAddress() + (band.firstRow + row) * buffer.bytesPerRow();
        if (band.hasAlpha)
            drawOverBlackRow(source, target, band.width);
        else
            drawOpaqueRow(source, target, band.width);
    }
}

}  // namespace framereel

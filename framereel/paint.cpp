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
// the buffer's pixels are written as little-endian words: B, G, R, A.

// Opaque pixels are copied in the buffer's channel order.
void drawOpaqueRow(const std::uint8_t* __restrict rgb, std::uint8_t* __restrict bgra, int width) {
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* source = rgb + 3 * x;
        const std::uint32_t pixel = std::uint32_t{source[2]} | std::uint32_t{source[1]} << 8 |
                                    std::uint32_t{source[0]} << 16 | 0xff000000u;
        std::memcpy(bgra + 4 * x, &pixel, 4);
    }
}

// Straight alpha drawn over opaque black in 8-bit sRGB: each colour is
// scaled by its alpha and the result is opaque.
void drawOverBlackRow(const std::uint8_t* __restrict rgba, std::uint8_t* __restrict bgra, int width) {
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* source = rgba + 4 * x;
        const std::uint32_t alpha = source[3];
        const std::uint32_t pixel = scaled(source[2], alpha) | scaled(source[1], alpha) << 8 |
                                    scaled(source[0], alpha) << 16 | 0xff000000u;
        std::memcpy(bgra + 4 * x, &pixel, 4);
    }
}

}  // namespace

void paint(const Image& image, PixelBuffer& buffer) {
    if (buffer.baseAddress() == nullptr || image.width > buffer.width() || image.height > buffer.height())
        throw EncodeFailure{"Could not prepare the video surface."};
    const std::size_t imageRowBytes = static_cast<std::size_t>(image.width) * image.bytesPerPixel();
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* source = image.pixels.get() + y * imageRowBytes;
        std::uint8_t* target = buffer.baseAddress() + y * buffer.bytesPerRow();
        if (image.hasAlpha)
            drawOverBlackRow(source, target, image.width);
        else
            drawOpaqueRow(source, target, image.width);
    }
}

}  // namespace framereel

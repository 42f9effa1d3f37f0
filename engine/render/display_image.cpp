/*
 * Converts linear premultiplied film to 8-bit PNG bytes for viewing. Settings are read from the
 * job once, and each pixel is then composited or unpremultiplied, exposed, tone mapped, encoded
 * and quantized, in that order. Chunks of pixels run in parallel and write separate parts of one
 * buffer, which is compressed after all are done.
 */
#include "engine/render/display_image.h"

#include "core/color.h"
#include "core/error.h"
#include "core/float_cast.h"
#include "engine/image/stb_codecs.h"

#include <tbb/parallel_for.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace vr {
namespace {

// [0, 1] to a byte, halves rounded away from zero; NaN gives 0.
unsigned char toByte(float v) {
    // The negated test also catches NaN, which would pass a plain v <= 0 check and reach the
    // integer cast.
    if (!(v > 0.0f)) return 0;
    if (v > 1.0f) return 255;
    return static_cast<unsigned char>(std::round(v * 255.0f));
}

float toneMap(float c, bool reinhard) {
    if (!reinhard) return c;
    // Infinity divided by infinity would be NaN, which toByte turns into black instead of white.
    if (c == std::numeric_limits<float>::infinity()) return 1.0f;
    return c / (c + 1.0f);
}

}  // namespace

DisplaySettings displaySettings(const nlohmann::json& job) {
    const auto& output = job.at("output");
    const auto& display = job.at("display");
    DisplaySettings settings;
    settings.solidBackground = output.at("background") == "solid";
    if (settings.solidBackground) settings.background = color(output.at("backgroundColor"));
    settings.exposureScale = std::exp2(jsonFloat(display.at("exposureEV")));
    settings.reinhard = display.at("toneMap") == "reinhard";
    return settings;
}

std::array<unsigned char, 4> displayPixel(const Rgba& pixel, const DisplaySettings& settings) {
    glm::vec3 c(0.0f);
    float alpha = pixel.a;
    if (settings.solidBackground) {
        // The pixel's colour already carries its alpha, so only the background is weighted.
        c = glm::vec3(pixel) + (1.0f - pixel.a) * settings.background;
        alpha = 1.0f;
    } else if (pixel.a > 0.0f) {
        // Undoes the premultiplication: 0.25 at alpha 0.5 becomes 0.5. At zero alpha the colour
        // stays black, which avoids dividing by zero.
        c = glm::vec3(pixel) / pixel.a;
    }
    std::array<unsigned char, 4> bytes{};
    for (int i = 0; i < 3; ++i)
        bytes[i] = toByte(encode(toneMap(c[i] * settings.exposureScale, settings.reinhard)));
    bytes[3] = toByte(alpha);
    return bytes;
}

std::string encodeDisplayImage(const Film& film, int width, int height, const DisplaySettings& settings) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::string rgba(count * 4, '\0');
    // Pixels are independent, so they convert in parallel chunks.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 4096), [&](const tbb::blocked_range<std::size_t>& range) {
        // Holds the last converted pixel of this chunk. A chunk's first pixel is always converted,
        // so no result is shared between chunks and film[-1] is never read.
        std::array<unsigned char, 4> bytes{};
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            // A run of bit-equal pixels (empty film, flat shading) converts once.
            if (i == range.begin() || std::memcmp(&film[i], &film[i - 1], sizeof(Rgba)) != 0)
                bytes = displayPixel(film[i], settings);
            std::memcpy(&rgba[4 * i], bytes.data(), 4);
        }
    });
    auto png = encodePngRgba8(reinterpret_cast<const unsigned char*>(rgba.data()), width, height);
    if (!png) throw Error("IO_ERROR", "PNG encode failed");
    return std::move(*png);
}

}  // namespace vr

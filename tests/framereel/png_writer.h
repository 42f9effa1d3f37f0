#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace framereel::test {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// How a PNG stores its pixels.
struct PngKind {
    std::string name;
    int colorType;  // PNG_COLOR_TYPE_...
    int bitDepth;   // 8 or 16 (8 for a palette)
    bool interlaced = false;
};

using PixelAt = std::function<Rgba(int x, int y)>;

// Writes a PNG of this kind with libpng. Grey kinds store the red channel,
// kinds without alpha drop it, a palette holds every distinct colour (with its
// alpha in a transparency chunk). Level 0 stores the data uncompressed.
void writePng(const std::filesystem::path& path, const PngKind& kind, int width, int height, const PixelAt& pixel,
              int compressionLevel = 6);

// The common case: 8-bit RGBA.
void writePng(const std::filesystem::path& path, int width, int height, const PixelAt& pixel);

// "frame%03d.png" for a 1-based frame number.
std::string frameName(int number);

}  // namespace framereel::test

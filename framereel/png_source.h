#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace framereel {

// A decoded image: 8-bit sRGB values, R, G, B and, when the image has alpha,
// A (not premultiplied) per pixel, rows packed.
struct Image {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    std::unique_ptr<std::uint8_t[]> pixels;

    int bytesPerPixel() const { return hasAlpha ? 4 : 3; }
};

// A PNG file whose header has been read: its size is known before its pixels
// are decoded. Every kind of PNG (1 to 16 bits, palette, grey, with or
// without alpha) decodes to 8-bit RGB or RGBA; the stored values are taken
// as sRGB.
class PngSource {
public:
    // Empty when the file cannot be opened or is not a PNG.
    static std::optional<PngSource> open(const std::filesystem::path& path);
    ~PngSource();
    PngSource(PngSource&&) noexcept;

    int width() const;
    int height() const;

    // Empty when the data is damaged or cut short.
    std::optional<Image> decodeImage();

private:
    struct Reader;
    explicit PngSource(std::unique_ptr<Reader> reader);

    std::unique_ptr<Reader> reader_;
};

}  // namespace framereel

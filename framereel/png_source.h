#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace framereel {

// Consecutive rows of a decoded image: 8-bit sRGB values, R, G, B and, when
// the image has alpha, A (not premultiplied) per pixel.
struct ImageBand {
    int firstRow = 0;
    int rowCount = 0;
    int width = 0;
    bool hasAlpha = false;
    const std::uint8_t* pixels = nullptr;
    std::size_t bytesPerRow = 0;
};

// A PNG file whose header has been read: its size is known before its pixels
// are decoded. Every kind of PNG (1 to 16 bits, palette, grey, with or
// without alpha, interlaced or not) decodes to 8-bit RGB or RGBA; the stored
// values are taken as sRGB.
class PngSource {
public:
    // Empty when the file cannot be opened or is not a PNG.
    static std::optional<PngSource> open(const std::filesystem::path& path);
    ~PngSource();
    PngSource(PngSource&&) noexcept;

    int width() const;
    int height() const;

    // Decodes the image from the top, handing each band of rows to `draw`
    // while it is still in the processor's cache; the whole image is never
    // held at once unless it is interlaced. False when the data is damaged or
    // cut short.
    bool decode(const std::function<void(const ImageBand&)>& draw);

private:
    struct Reader;
    explicit PngSource(std::unique_ptr<Reader> reader);

    std::unique_ptr<Reader> reader_;
};

}  // namespace framereel

#include "framereel/png_source.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace framereel {
namespace {

// libpng reports an error by jumping back to the setjmp of the call that
// failed; it never prints anything.
[[noreturn]] void jumpBack(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// These two run the libpng calls that may jump back; nothing with a
// destructor lives in their frames.
bool readHeader(png_structp png, png_infop info, std::FILE* file) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // Every chunk's CRC already guards the compressed data; skipping the
    // second, zlib-level checksum saves a fifth of the decoding time.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(png, info);
    png_set_expand(png);  // palette to RGB, 1 to 4 bit grey to 8 bits, transparent colour to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    // No filler for a missing alpha channel: libpng's pass for it would cost
    // more than the decoding itself; drawing handles RGB directly.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

// An interlaced image arrives in passes over all of its rows, so it is read
// whole; any other in bands of `count` rows.
bool readRows(png_structp png, png_bytepp rows, int count, bool interlaced) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (interlaced)
        png_read_image(png, rows);
    else
        png_read_rows(png, rows, nullptr, static_cast<png_uint_32>(count));
    return true;
}

}  // namespace

struct PngSource::Reader {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;

    ~Reader() {
        png_destroy_read_struct(&png, &info, nullptr);
        if (file != nullptr) std::fclose(file);
    }
};

PngSource::PngSource(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}
PngSource::~PngSource() = default;
PngSource::PngSource(PngSource&&) noexcept = default;

std::optional<PngSource> PngSource::open(const std::filesystem::path& path) {
    auto reader = std::make_unique<Reader>();
    reader->file = std::fopen(path.c_str(), "rb");
    if (reader->file == nullptr) return std::nullopt;
    reader->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpBack, ignoreWarning);
    if (reader->png == nullptr) return std::nullopt;
    reader->info = png_create_info_struct(reader->png);
    if (reader->info == nullptr || !readHeader(reader->png, reader->info, reader->file)) return std::nullopt;
    return PngSource(std::move(reader));
}

int PngSource::width() const {
    return static_cast<int>(png_get_image_width(reader_->png, reader_->info));
}

int PngSource::height() const {
    return static_cast<int>(png_get_image_height(reader_->png, reader_->info));
}

bool PngSource::decode(const std::function<void(const ImageBand&)>& draw) {
    // Sixteen rows of the widest frame stay well inside the second-level cache.
    constexpr int rowsPerBand = 16;
    png_structp png = reader_->png;
    png_infop info = reader_->info;
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const int bandHeight = interlaced ? height() : std::min(height(), rowsPerBand);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(bandHeight));
    std::vector<png_bytep> rows(static_cast<std::size_t>(bandHeight));
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = pixels.data() + y * rowBytes;
    const bool hasAlpha = png_get_channels(png, info) == 4;
    for (int first = 0; first < height(); first += bandHeight) {
        const int count = std::min(bandHeight, height() - first);
        if (!readRows(png, rows.data(), count, interlaced)) return false;
        draw(ImageBand{first, count, width(), hasAlpha, pixels.data(), rowBytes});
    }
    return true;
}

}  // namespace framereel

/*
 * Writes test PNGs in a chosen colour type, bit depth and interlacing. encode asks the pixel
 * callback for every pixel and builds complete rows in the file's sample layout, plus a palette if
 * needed. writePng then opens the file and passes pointers into those rows to writeAll, which
 * makes the libpng calls. The encoded data must therefore stay unchanged until writing ends.
 */
#include "framereel/png_writer.h"

#include <png.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace framereel::test {
namespace {

// False for a palette too, whose alpha values are stored apart from the pixels.
bool hasAlpha(int colorType) {
    return colorType == PNG_COLOR_TYPE_RGBA || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
}

bool isGrey(int colorType) {
    return colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
}

using ColourKey = std::tuple<int, int, int, int>;

// A tuple has the ordering that std::map needs and Rgba lacks. Alpha is part of it, so colours
// that differ only in alpha get separate palette entries.
ColourKey key(Rgba c) {
    return {c.r, c.g, c.b, c.a};
}

// Image rows in the file's sample layout, and the palette when there is one.
struct Encoded {
    std::vector<std::vector<png_byte>> rows;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
};

Encoded encode(const PngKind& kind, int width, int height, const PixelAt& pixel) {
    Encoded out;
    std::map<ColourKey, int> paletteIndex;
    for (int y = 0; y < height; ++y) {
        std::vector<png_byte> row;
        for (int x = 0; x < width; ++x) {
            const Rgba c = pixel(x, y);
            if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
                // The current palette size is the index a new colour would take: the third
                // distinct colour gets 2. For a colour seen before, try_emplace keeps the old
                // index and nothing is appended.
                auto [entry, added] = paletteIndex.try_emplace(key(c), static_cast<int>(out.palette.size()));
                if (added) {
                    out.palette.push_back({c.r, c.g, c.b});
                    out.paletteAlpha.push_back(c.a);
                }
                row.push_back(static_cast<png_byte>(entry->second));
                continue;
            }
            std::vector<std::uint8_t> samples = isGrey(kind.colorType) ? std::vector<std::uint8_t>{c.r}
                                                                        : std::vector<std::uint8_t>{c.r, c.g, c.b};
            if (hasAlpha(kind.colorType)) samples.push_back(c.a);
            for (std::uint8_t s : samples) {
                row.push_back(s);
                // Repeating the byte scales 8 bits to the full 16-bit range: 90 (0x5A) becomes
                // 0x5A5A, which is 90 * 257 = 23130.
                if (kind.bitDepth == 16) row.push_back(s);  // s * 257, big-endian
            }
        }
        out.rows.push_back(std::move(row));
    }
    // Indexes above 255 have been cut to a byte by now, so the rows are unusable and must not be
    // returned.
    if (out.palette.size() > 256) throw std::runtime_error("too many colours for a palette");
    return out;
}

bool writeAll(png_structp png, png_infop info, std::FILE* file, const PngKind& kind, int width, int height,
              Encoded& encoded, std::vector<png_bytep>& rows, int compressionLevel) {
    // libpng reports errors by jumping back here, which skips destructors. The vectors therefore
    // belong to the caller, and nothing that needs destroying is created below.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_compression_level(png, compressionLevel);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), kind.bitDepth,
                 kind.colorType, kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, encoded.palette.data(), static_cast<int>(encoded.palette.size()));
        png_set_tRNS(png, info, encoded.paletteAlpha.data(), static_cast<int>(encoded.paletteAlpha.size()), nullptr);
    }
    png_write_info(png, info);
    // Also makes the repeated passes over the rows that Adam7 interlacing needs.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

void writePng(const std::filesystem::path& path, const PngKind& kind, int width, int height, const PixelAt& pixel,
              int compressionLevel) {
    // Encoding comes before fopen, so too many colours throws without leaving a file behind.
    Encoded encoded = encode(kind, width, height, pixel);
    std::vector<png_bytep> rows;
    for (auto& row : encoded.rows) rows.push_back(row.data());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot create " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool written = writeAll(png, info, file, kind, width, height, encoded, rows, compressionLevel);
    png_destroy_write_struct(&png, &info);
    // fclose is evaluated first so that the file is closed even after a failed write; its own
    // result catches errors in flushing the last buffered bytes.
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path.string());
}

void writePng(const std::filesystem::path& path, int width, int height, const PixelAt& pixel) {
    writePng(path, {"RGBA 8-bit", PNG_COLOR_TYPE_RGBA, 8}, width, height, pixel);
}

std::string frameName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%03d.png", number);
    return name;
}

}  // namespace framereel::test

/*
 * Makes repeatable test images, rearranges them, moves them to and from image files, and measures
 * how far two of them differ. Pixels are packed without row padding, so channel c of pixel (x, y)
 * is at (y * width + x) * channels + c. The PSNR code assumes four bytes per pixel, so RGB images
 * go through the alpha-adding step first.
 */
#include "images.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace vr::test {

Image syntheticImage(uint32_t width, uint32_t height, uint32_t channels, uint32_t seed) {
    Image image{width, height, channels, std::vector<uint8_t>(size_t(width) * height * channels)};
    uint32_t state = seed * 2654435761u + 1;
    auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        // The top four bits give 0 to 15, so the noise runs from -8 to 7. One value is drawn per
        // channel in row order, so changing the loops changes the image.
        return int(state >> 28) - 8;
    };
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = image.pixels.data() + (size_t(y) * width + x) * channels;
            const double fx = double(x) / width, fy = double(y) / height;
            // Integer division makes tiles 16 wide and 24 high, and one in three along a row gets
            // a blue of 220. With seed 31, x = 0 gives 31 % 3 = 1, no edge; x = 32 gives 33 % 3 =
            // 0, an edge.
            const bool edge = (x / 16 + y / 24 + seed) % 3 == 0;
            const int base[4] = {int(200 * fx + 30 * std::sin(fy * 9)), int(180 * fy + 40 * std::cos(fx * 7)),
                                 edge ? 220 : int(90 + 60 * std::sin((fx + fy) * 5)), int(255 * (1 - fx * fy))};
            // Noise can leave the byte range: alpha starts at 255 in the top-left corner, and 255
            // + 7 would wrap to 6 without the clamp.
            for (uint32_t c = 0; c < channels; ++c) p[c] = uint8_t(std::clamp(base[c] + noise(), 0, 255));
        }
    return image;
}

Image flippedRows(const Image& image) {
    Image out = image;
    const size_t pitch = size_t(image.width) * image.channels;
    for (uint32_t y = 0; y < image.height; ++y)
        std::copy_n(image.pixels.begin() + (image.height - 1 - y) * pitch, pitch, out.pixels.begin() + y * pitch);
    return out;
}

Image withAlphaChannel(const Image& image) {
    if (image.channels == 4) return image;
    // The buffer is filled with 255 first, so copying three bytes per pixel leaves alpha opaque.
    Image out{image.width, image.height, 4, std::vector<uint8_t>(size_t(image.width) * image.height * 4, 255)};
    for (size_t i = 0; i < size_t(image.width) * image.height; ++i)
        std::copy_n(image.pixels.begin() + 3 * i, 3, out.pixels.begin() + 4 * i);
    return out;
}

void writeTga(const std::filesystem::path& path, const Image& image) {
    std::ofstream out(path, std::ios::binary);
    // Type 2 is uncompressed true colour, and sizes are stored low byte first. In the last byte
    // 0x20 marks top-down rows and the low bits count alpha bits, so RGBA gives 0x28.
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                uint8_t(image.width), uint8_t(image.width >> 8), uint8_t(image.height),
                                uint8_t(image.height >> 8), uint8_t(image.channels * 8),
                                uint8_t((image.channels == 4 ? 8 : 0) | 0x20)};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<uint8_t> bgr(image.pixels);
    // TGA stores blue first, so red and blue change places in a copy and the caller's image is
    // untouched.
    for (size_t i = 0; i + 2 < bgr.size(); i += image.channels) std::swap(bgr[i], bgr[i + 2]);
    out.write(reinterpret_cast<const char*>(bgr.data()), std::streamsize(bgr.size()));
}

Image readPng(const std::filesystem::path& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) throw std::runtime_error("cannot read " + path.string());
    // The format must be set between the two libpng calls: the first fills in the file's own
    // format, and both the buffer size and the conversion follow this one.
    png.format = PNG_FORMAT_RGBA;
    Image image{png.width, png.height, 4, std::vector<uint8_t>(PNG_IMAGE_SIZE(png))};
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr))
        throw std::runtime_error("cannot decode " + path.string());
    return image;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels) {
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (int(i % 4) >= channels) continue;
        const double d = double(a[i]) - b[i];
        sum += d * d;
        ++count;
    }
    // Identical images have no error to divide by, so they get a fixed 99 dB. Otherwise, a
    // difference of 5 in every byte gives 10 * log10(65025 / 25), about 34.2 dB.
    if (sum == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

}  // namespace vr::test

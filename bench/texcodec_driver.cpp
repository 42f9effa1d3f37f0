// Drives libtexcodec for bench/texcodec_vs_basisu.sh:
//   texcodec_driver encode IN.png OUT.ktx2 QUALITY UASTC ZSTD   prints seconds
//   texcodec_driver psnr IN.png FILE.ktx2                      prints PSNR of RGB, then of alpha
// Images with alpha are encoded as RGBA; their alpha PSNR is printed as "-"
// otherwise. An exact match counts as 99 dB.
#include <png.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "texcodec/texcodec.h"

namespace {

// Pixels are packed 8-bit samples without row padding, width * height * channels bytes in all, and
// channels is 3 or 4.
struct Png {
    uint32_t width = 0, height = 0, channels = 3;
    std::vector<uint8_t> pixels;  // rows top-down
};

bool readPng(const char* path, Png& out) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) return false;
    // The alpha flag describes the file, so it is read before format is overwritten with the
    // wanted output layout. libpng then converts palette, grey and 16-bit files to 8-bit RGB or
    // RGBA. PNG_IMAGE_SIZE depends on format too, so the buffer is sized only after this.
    out.channels = (png.format & PNG_FORMAT_FLAG_ALPHA) ? 4 : 3;
    png.format = out.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    out.width = png.width;
    out.height = png.height;
    out.pixels.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

// The library takes rows bottom-up.
std::vector<uint8_t> bottomUp(const Png& png) {
    std::vector<uint8_t> out(png.pixels.size());
    const size_t pitch = size_t(png.width) * png.channels;
    // With height 4, row 0 lands in row 3 and row 3 in row 0.
    for (uint32_t y = 0; y < png.height; ++y)
        std::memcpy(out.data() + (png.height - 1 - y) * pitch, png.pixels.data() + y * pitch, pitch);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    Png png;
    if (argc < 4 || !readPng(argv[2], png)) {
        std::fprintf(stderr, "usage: texcodec_driver encode|psnr IN.png FILE.ktx2 [QUALITY UASTC ZSTD]\n");
        return 2;
    }
    if (std::string(argv[1]) == "encode" && argc == 7) {
        const std::vector<uint8_t> pixels = bottomUp(png);
        // The clock starts after the PNG is decoded and flipped, so the printed time covers the
        // encodeToFile call alone.
        const auto start = std::chrono::steady_clock::now();
        const int result = encodeToFile(argv[3], pixels.data(), png.width, png.height, png.channels, std::stoi(argv[4]),
                                        0, std::stoi(argv[5]), std::stoi(argv[6]));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != TEXCODEC_SUCCESS) {
            std::fprintf(stderr, "encodeToFile: %d\n", result);
            return 1;
        }
        std::printf("%.6f\n", seconds);
        return 0;
    }
    TexcodecTexture* texture = nullptr;
    if (int result = decodeFromFile(argv[3], &texture)) {
        std::fprintf(stderr, "decodeFromFile: %d\n", result);
        return 1;
    }
    uint32_t width = 0, height = 0;
    uint64_t size = 0;
    getImageInfo(texture, &width, &height, &size);
    // size counts floats here, hence the factor 4 for the byte length passed below.
    std::vector<float> floats(size);
    getImageDataFloat(texture, floats.data(), size * 4);
    destroyTexture(texture);
    // The loops index the decoded floats and the PNG with the same x and y, so differing
    // dimensions must stop here.
    if (width != png.width || height != png.height) {
        std::fprintf(stderr, "the texture is %ux%u, the image %ux%u\n", width, height, png.width, png.height);
        return 1;
    }
    double sums[2] = {0, 0};  // RGB, alpha
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < png.channels; ++c) {
                // The row index undoes the bottom-up order. Decoded pixels are stepped by 4 floats
                // even for an RGB image, while the PNG is stepped by its own channel count.
                // Rounding to whole 8-bit values makes an exact match possible: 0.5 becomes 127.5
                // and then 128.
                const double decoded = std::lround(floats[(size_t(height - 1 - y) * width + x) * 4 + c] * 255.0);
                const double d = decoded - png.pixels[(size_t(y) * width + x) * png.channels + c];
                sums[c == 3] += d * d;
            }
    auto psnr = [&](double sum, int channels) {
        const double mse = sum / (double(width) * height * channels);
        // A zero error would divide by zero, so it gets the fixed 99. A mean squared error of 1
        // gives about 48.13 dB.
        return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    };
    if (png.channels == 4) std::printf("%.3f %.3f\n", psnr(sums[0], 3), psnr(sums[1], 1));
    else std::printf("%.3f -\n", psnr(sums[0], 3));
    return 0;
}

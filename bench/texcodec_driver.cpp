// Drives libtexcodec for bench/texcodec_vs_basisu.sh:
//   texcodec_driver encode IN.png OUT.ktx2 QUALITY UASTC ZSTD   prints seconds
//   texcodec_driver psnr IN.png FILE.ktx2                      prints RGB PSNR
#include <png.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "texcodec/texcodec.h"

namespace {

struct Png {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows top-down
};

bool readPng(const char* path, Png& out) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) return false;
    png.format = PNG_FORMAT_RGB;
    out.width = png.width;
    out.height = png.height;
    out.rgb.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

// The library takes rows bottom-up.
std::vector<uint8_t> bottomUp(const Png& png) {
    std::vector<uint8_t> out(png.rgb.size());
    const size_t pitch = size_t(png.width) * 3;
    for (uint32_t y = 0; y < png.height; ++y)
        std::memcpy(out.data() + (png.height - 1 - y) * pitch, png.rgb.data() + y * pitch, pitch);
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
        const auto start = std::chrono::steady_clock::now();
        const int result = encodeToFile(argv[3], pixels.data(), png.width, png.height, 3, std::stoi(argv[4]),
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
    std::vector<float> floats(size);
    getImageDataFloat(texture, floats.data(), size * 4);
    destroyTexture(texture);
    double sum = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double decoded = std::lround(floats[(size_t(height - 1 - y) * width + x) * 4 + c] * 255.0);
                const double d = decoded - png.rgb[(size_t(y) * width + x) * 3 + c];
                sum += d * d;
            }
    const double mse = sum / (double(width) * height * 3);
    std::printf("%.3f\n", mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
    return 0;
}

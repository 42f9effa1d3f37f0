#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vr::test {

// An 8-bit image with rows in the order the caller keeps them.
struct Image {
    uint32_t width = 0, height = 0, channels = 4;
    std::vector<uint8_t> pixels;
};

// A photograph-like test image: smooth gradients, edges and noise, deterministic.
Image syntheticImage(uint32_t width, uint32_t height, uint32_t channels, uint32_t seed);
Image flippedRows(const Image& image);
Image withAlphaChannel(const Image& image);  // 3 channels -> 4, alpha 255

// Uncompressed TGA, rows written top-down, for the basisu tool.
void writeTga(const std::filesystem::path& path, const Image& topDown);
// Reads an 8-bit PNG as RGBA, rows top-down.
Image readPng(const std::filesystem::path& path);

// PSNR over the first `channels` channels of two RGBA images of one size.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels);

}  // namespace vr::test

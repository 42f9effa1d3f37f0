#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vr {

// Thin wrappers over stb_image and stb_image_write, whose one implementation
// lives in stb_codecs.cpp.

struct ImageHeader {
    int width = 0;
    int height = 0;
};

// Width and height from the file's header alone; nothing when it cannot be read.
std::optional<ImageHeader> readImageHeader(std::string_view bytes);

struct FreeDecoded {
    void operator()(unsigned char* pixels) const;
};
using DecodedPixels = std::unique_ptr<unsigned char, FreeDecoded>;

struct DecodedImage {
    DecodedPixels rgba;  // width x height x 4 bytes, top row first
    int width = 0;
    int height = 0;
};

// Decodes any format stb_image reads to 8-bit RGBA; null pixels on failure.
DecodedImage decodeRgba8(std::string_view bytes);

// PNG bytes of an 8-bit RGBA image (row stride width x 4) with the writer's
// default settings; nothing when the writer gives no result.
std::optional<std::string> encodePngRgba8(const unsigned char* rgba, int width, int height);

}  // namespace vr

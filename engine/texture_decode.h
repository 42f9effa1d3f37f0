#pragma once

#include <glm/vec4.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace vr {

// One mip level: RGBA float texels, row-major, top image row first.
struct Level {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<glm::vec4> texels;
};

// A decoded texture with its full mip chain: level 0 is the decoded size,
// each next level halves both sides (at least 1) down to 1 x 1.
struct Image {
    std::vector<Level> levels;
};

// The two variants of one image file: raw values / 255 ("data") and
// sRGB-decoded colour channels with raw alpha ("color").
struct ImageVariants {
    Image data;
    Image color;
};

// Decodes an image file's bytes (any format stb_image reads) into both
// variants. Fails with IMPORT_LIMIT_EXCEEDED when the header is unreadable
// or over the decode budget, TEXTURE_ASSET_INVALID when decoding fails.
ImageVariants decodeImageVariants(std::string_view bytes);

// The next mip level: each target texel is the area-weighted mean of the
// source box it covers.
Level nextLevel(const Level& source);

}  // namespace vr

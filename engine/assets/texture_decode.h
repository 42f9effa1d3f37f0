#pragma once

#include "engine/assets/asset_records.h"

#include <string_view>

namespace vr {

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

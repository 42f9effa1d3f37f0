/*
 * Wraps the stb image libraries behind byte views and owning results, so callers see neither stb's
 * allocation nor its int lengths. The two implementation macros make this the source that holds
 * stb's function bodies; defining them in another one too would clash at link time.
 */
#include "engine/stb_codecs.h"

#include <climits>
#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace vr {
namespace {

// stb takes the buffer length as an int.
bool fitsInt(std::string_view bytes) {
    return bytes.size() <= static_cast<std::size_t>(INT_MAX);
}

const stbi_uc* data(std::string_view bytes) {
    return reinterpret_cast<const stbi_uc*>(bytes.data());
}

}  // namespace

std::optional<ImageHeader> readImageHeader(std::string_view bytes) {
    ImageHeader header;
    int channels = 0;
    if (!fitsInt(bytes) ||
        !stbi_info_from_memory(data(bytes), static_cast<int>(bytes.size()), &header.width, &header.height, &channels))
        return std::nullopt;
    return header;
}

void FreeDecoded::operator()(unsigned char* pixels) const {
    stbi_image_free(pixels);
}

DecodedImage decodeRgba8(std::string_view bytes) {
    DecodedImage image;
    // An input too long for stb ends like a failed decode: `rgba` stays null.
    if (!fitsInt(bytes)) return image;
    int channels = 0;
    // The final 4 forces RGBA output whatever the file holds; `channels` only receives the file's
    // own count.
    image.rgba.reset(
        stbi_load_from_memory(data(bytes), static_cast<int>(bytes.size()), &image.width, &image.height, &channels, 4));
    return image;
}

std::optional<std::string> encodePngRgba8(const unsigned char* rgba, int width, int height) {
    int length = 0;
    unsigned char* png = stbi_write_png_to_mem(rgba, width * 4, width, height, 4, &length);
    if (!png) return std::nullopt;
    std::string bytes(reinterpret_cast<const char*>(png), static_cast<std::size_t>(length));
    // stb allocated the buffer, so its own macro frees it, after the copy.
    STBIW_FREE(png);
    return bytes;
}

}  // namespace vr

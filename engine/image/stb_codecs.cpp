#include "engine/image/stb_codecs.h"

#include <climits>
#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace vr {
namespace {

const stbi_uc* data(std::string_view bytes) {
    return reinterpret_cast<const stbi_uc*>(bytes.data());
}

// stb_image trusts a JPEG Huffman table's sixteen code counts and writes
// that many symbols into arrays of 257, so a table whose counts add up to
// more than 256 overruns them. Every byte pair stb could take for a DHT
// marker is checked first; a file with such a table is not handed to stb.
bool huffmanTablesFit(std::string_view bytes) {
    auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
    if (at(0) != 0xFF || at(1) != 0xD8) return true;
    for (std::size_t marker = 2; marker + 1 < bytes.size(); ++marker) {
        if (at(marker) != 0xFF || at(marker + 1) != 0xC4) continue;
        long remaining = static_cast<long>(at(marker + 2) << 8 | at(marker + 3)) - 2;
        std::size_t i = marker + 4;
        while (remaining > 0 && i < bytes.size()) {
            long symbols = 0;
            for (std::size_t k = 1; k <= 16; ++k) symbols += at(i + k);
            if (symbols > 256) return false;
            remaining -= 17 + symbols;
            i += 17 + static_cast<std::size_t>(symbols);
        }
    }
    return true;
}

// stb takes the buffer length as an int.
bool decodable(std::string_view bytes) {
    return bytes.size() <= static_cast<std::size_t>(INT_MAX) && huffmanTablesFit(bytes);
}

}  // namespace

std::optional<ImageHeader> readImageHeader(std::string_view bytes) {
    ImageHeader header;
    int channels = 0;
    if (!decodable(bytes) ||
        !stbi_info_from_memory(data(bytes), static_cast<int>(bytes.size()), &header.width, &header.height, &channels))
        return std::nullopt;
    return header;
}

void FreeDecoded::operator()(unsigned char* pixels) const {
    stbi_image_free(pixels);
}

DecodedImage decodeRgba8(std::string_view bytes) {
    DecodedImage image;
    if (!decodable(bytes)) return image;
    int channels = 0;
    image.rgba.reset(
        stbi_load_from_memory(data(bytes), static_cast<int>(bytes.size()), &image.width, &image.height, &channels, 4));
    return image;
}

std::optional<std::string> encodePngRgba8(const unsigned char* rgba, int width, int height) {
    int length = 0;
    unsigned char* png = stbi_write_png_to_mem(rgba, width * 4, width, height, 4, &length);
    if (!png) return std::nullopt;
    std::string bytes(reinterpret_cast<const char*>(png), static_cast<std::size_t>(length));
    STBIW_FREE(png);
    return bytes;
}

}  // namespace vr

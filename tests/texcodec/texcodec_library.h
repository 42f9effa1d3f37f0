#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "texcodec/texcodec.h"

namespace vr::test {

// The built libtexcodec.so, loaded with dlopen as the host editor loads it.
struct TexcodecLibrary {
    decltype(&::encodeToFile) encodeToFile;
    decltype(&::decodeFromFile) decodeFromFile;
    decltype(&::getImageInfo) getImageInfo;
    decltype(&::getImageDataFloat) getImageDataFloat;
    decltype(&::destroyTexture) destroyTexture;
};
const TexcodecLibrary& texcodec();

// A decoded texture's level-0 image as bytes (float x 255), rows bottom-up.
struct DecodedImage {
    int result = -1;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
DecodedImage decodeFile(const std::string& path);

}  // namespace vr::test

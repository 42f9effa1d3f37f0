/*
 * Loads the codec as a shared library at run time and gives the tests its functions as typed
 * pointers. texcodec() does the loading once, on first use, and decodeFile makes all its calls
 * through that table: decode, ask for the size, fetch floats, destroy, then convert to bytes.
 * Besides the library's codes, decodeFile reports -2 and -3 for broken promises of its own.
 */
#include "texcodec_library.h"

#include <dlfcn.h>

#include <cmath>
#include <stdexcept>

namespace vr::test {

namespace {

template <typename Function>
Function symbol(void* library, const char* name) {
    void* address = dlsym(library, name);
    // Failing here names the missing export instead of crashing later on a null call.
    if (!address) throw std::runtime_error(std::string("libtexcodec lacks ") + name);
    return reinterpret_cast<Function>(address);
}

TexcodecLibrary load() {
    // RTLD_NOW makes an unresolved function fail at load and not in the middle of a test. The
    // handle is never closed, so the pointers stay valid until the process ends.
    void* library = dlopen(TEXCODEC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(dlerror());
    return {symbol<decltype(&::encodeToFile)>(library, "encodeToFile"),
            symbol<decltype(&::decodeFromFile)>(library, "decodeFromFile"),
            symbol<decltype(&::getImageInfo)>(library, "getImageInfo"),
            symbol<decltype(&::getImageDataFloat)>(library, "getImageDataFloat"),
            symbol<decltype(&::destroyTexture)>(library, "destroyTexture")};
}

}  // namespace

const TexcodecLibrary& texcodec() {
    // If load() throws, the static stays uninitialised and the next call tries again.
    static const TexcodecLibrary library = load();
    return library;
}

DecodedImage decodeFile(const std::string& path) {
    const TexcodecLibrary& lib = texcodec();
    DecodedImage image;
    // A non-null dummy, never dereferenced, that shows whether decodeFromFile clears the handle
    // itself on failure.
    TexcodecTexture* texture = reinterpret_cast<TexcodecTexture*>(1);
    image.result = lib.decodeFromFile(path.c_str(), &texture);
    if (image.result != TEXCODEC_SUCCESS) {
        if (texture) image.result = -2;  // a failure must leave a null handle
        return image;
    }
    uint64_t size = 0;
    lib.getImageInfo(texture, &image.width, &image.height, &size);
    // `size` counts floats, while the capacity passed next is in bytes.
    std::vector<float> floats(size);
    image.result = lib.getImageDataFloat(texture, floats.data(), size * sizeof(float));
    lib.destroyTexture(texture);
    image.rgba.resize(size);
    for (size_t i = 0; i < size; ++i) {
        const float scaled = floats[i] * 255.0f;
        image.rgba[i] = uint8_t(std::lround(scaled));
        if (std::fabs(scaled - std::round(scaled)) > 1e-3f) image.result = -3;  // not a multiple of 1/255
    }
    return image;
}

}  // namespace vr::test

// The five exported functions: argument checks, row order, the choice of
// payload and parameters, and the float conversion.
#include <algorithm>
#include <cstring>
#include <memory>

#include "texcodec/etc1s_codec.h"
#include "texcodec/file_io.h"
#include "texcodec/ktx2.h"
#include "texcodec/supercompression.h"
#include "texcodec/texture.h"
#include "texcodec/texcodec.h"
#include "texcodec/uastc_encode.h"
#include "texcodec/uastc_image.h"
#include "texcodec/worker_pool.h"

namespace vr::texcodec {
namespace {

// Basis Universal rejects larger sides, and it keeps every size in range.
constexpr uint32_t kMaxSide = 16384;
// Higher requests are lowered to this level by encode() rather than rejected.
constexpr int kMaxZstdLevel = 22;

// Rounds to nearest by adding 0.5 before the cast truncates: quality 37 gives 1.98 and level 1,
// quality 38 gives 2.02 and level 2. Clamping the float before the cast keeps negative or huge
// qualities in range.
int uastcLevel(int32_t quality) {
    return int(std::clamp(float(quality) / 100.0f * 4.0f + 0.5f, 0.0f, float(kUastcMaxLevel)));
}

// Quality 0 gives 1.5 and so level 1, 50 gives 128.5 and 128, and 100 gives 255.5, which the clamp
// lowers to 255. The result stays within the 1..255 that encodeEtc1s() takes.
int etc1sQualityLevel(int32_t quality) {
    return int(std::clamp(float(quality) / 100.0f * 254.0f + 1.5f, 1.0f, 255.0f));
}

// Source rows are bottom-up; KTX2 rows are top-down. RGB gains opaque alpha.
std::vector<uint8_t> topDownRgba(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t channels) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        // Output row 0 reads the last source row. Source rows are tightly packed, with no padding
        // between them.
        const uint8_t* src = pixels + size_t(height - 1 - y) * width * channels;
        uint8_t* dst = rgba.data() + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            std::memcpy(dst + 4 * x, src + channels * x, channels);
            if (channels == 3) dst[4 * x + 3] = 255;
        }
    }
    return rgba;
}

int encode(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t channels,
           int32_t quality, bool linear, bool uastc, int32_t zstdLevel) {
    // Both payloads store 4x4 blocks, so sides must be multiples of 4. Zero passes that test and
    // is refused on its own below.
    if (!pixels || (channels != 3 && channels != 4) || width % 4 || height % 4) return TEXCODEC_INVALID_VALUE;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || !path) return TEXCODEC_INVALID_VALUE;
    const std::vector<uint8_t> rgba = topDownRgba(pixels, width, height, channels);
    Ktx2Description description{uastc ? Payload::Uastc : Payload::Etc1s, width, height, !linear, channels == 4,
                                Supercompression::None};
    std::vector<uint8_t> file;
    WorkerPool pool;
    if (uastc) {
        const std::vector<uint8_t> blocks = encodeUastcImage(rgba.data(), width, height, uastcLevel(quality),
                                                             channels == 4, pool);
        // A level below 1 stores the blocks as they are. The ETC1S branch ignores zstdLevel, since
        // BasisLZ is its compression.
        if (zstdLevel >= 1) {
            const std::vector<uint8_t> packed = deflateZstd(blocks, std::min(zstdLevel, kMaxZstdLevel));
            // There is at least one block here, so an empty result can only mean that compression
            // failed.
            if (packed.empty()) return TEXCODEC_OUT_OF_MEMORY;
            description.scheme = Supercompression::Zstandard;
            file = writeKtx2(description, {}, packed, blocks.size());
        } else {
            file = writeKtx2(description, {}, blocks, blocks.size());
        }
    } else {
        Etc1sEncoded encoded;
        if (int r = encodeEtc1s(rgba, width, height, channels == 4, etc1sQualityLevel(quality), !linear, encoded,
                                pool))
            return r;
        description.scheme = Supercompression::BasisLZ;
        // KTX2 records an uncompressed length of 0 for BasisLZ levels, unlike the two UASTC cases,
        // which pass the real block size.
        file = writeKtx2(description, encoded.globalData, encoded.levelData, 0);
    }
    // The path is first used here, once the whole file is in memory, so an encoding error returns
    // before the destination is touched.
    return replaceFile(path, file);
}

// Bytes of the RGBA8 image, which is also the number of floats getImageDataFloat() writes. The
// first factor is widened so the product is computed in 64 bits.
uint64_t imageSize(const TexcodecTexture& texture) { return uint64_t(texture.width) * texture.height * 4; }

}  // namespace
}  // namespace vr::texcodec

using namespace vr::texcodec;

#define TEXCODEC_EXPORT extern "C" __attribute__((visibility("default")))

TEXCODEC_EXPORT int encodeToFile(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height,
                                 uint32_t channels, int32_t quality, int32_t linear, int32_t uastc,
                                 int32_t zstdLevel) {
    // A failure on any thread (a worker's is rethrown here) must not reach
    // the host through a C interface.
    try {
        return encode(path, pixels, width, height, channels, quality, linear != 0, uastc != 0, zstdLevel);
    } catch (...) {
        // Whatever the exception was, the caller sees this one code.
        return TEXCODEC_OUT_OF_MEMORY;
    }
}

// On success the caller owns the texture and must hand it to destroyTexture(). Clearing *out
// before the other checks means a failed call leaves null there, not an old pointer.
TEXCODEC_EXPORT int decodeFromFile(const char* path, TexcodecTexture** out) {
    if (out) *out = nullptr;
    if (!path || !out) return TEXCODEC_INVALID_VALUE;
    try {
        std::vector<uint8_t> bytes;
        if (int r = readRegularFile(path, bytes)) return r;
        // Owns the texture until release(), so an early return or an exception frees it.
        std::unique_ptr<TexcodecTexture> texture;
        if (int r = decodeKtx2(bytes, texture)) return r;
        *out = texture.release();
        return TEXCODEC_SUCCESS;
    } catch (...) {
        return TEXCODEC_OUT_OF_MEMORY;
    }
}

TEXCODEC_EXPORT int getImageInfo(const TexcodecTexture* texture, uint32_t* width, uint32_t* height,
                                 uint64_t* size) {
    if (!texture || !width || !height || !size) return TEXCODEC_INVALID_VALUE;
    *width = texture->width;
    *height = texture->height;
    *size = imageSize(*texture);
    return TEXCODEC_SUCCESS;
}

TEXCODEC_EXPORT int getImageDataFloat(const TexcodecTexture* texture, float* out, uint64_t capacity) {
    if (!texture) return TEXCODEC_INVALID_VALUE;
    if (texture->vkFormat != kVkFormatRgba8Unorm && texture->vkFormat != kVkFormatRgba8Srgb)
        return TEXCODEC_UNSUPPORTED_FEATURE;
    const uint64_t size = imageSize(*texture);
    // Capacity is in bytes. A 4x4 texture needs 64 floats, so 256 bytes pass, while 255 / 4 = 63
    // is refused. Dividing capacity avoids the overflow that multiplying size could bring.
    if (capacity / 4 < size || !out) return TEXCODEC_INVALID_VALUE;
    const size_t pitch = size_t(texture->width) * 4;
    for (uint32_t y = 0; y < texture->height; ++y) {
        const uint8_t* row = texture->rgba.data() + y * pitch;
        // Turns the rows bottom-up again, undoing the flip made when encoding. The pitch serves
        // both sides because one source byte becomes one float.
        float* dst = out + (texture->height - 1 - y) * pitch;
        // Only scales to 0..1; sRGB texels keep their transfer curve.
        for (size_t k = 0; k < pitch; ++k) dst[k] = float(row[k]) / 255.0f;
    }
    return TEXCODEC_SUCCESS;
}

// Null is allowed, as delete ignores it.
TEXCODEC_EXPORT void destroyTexture(TexcodecTexture* texture) { delete texture; }

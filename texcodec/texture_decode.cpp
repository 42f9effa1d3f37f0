#include <cstring>

#include "texcodec/etc1s_codec.h"
#include "texcodec/ktx2.h"
#include "texcodec/supercompression.h"
#include "texcodec/texcodec.h"
#include "texcodec/texture.h"
#include "texcodec/uastc_image.h"

namespace vr::texcodec {

namespace {

// Largest decoded level-0 image: 16384 x 16384 RGBA texels.
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 30;
// Blocks of each ETC1S slice walked to test a claim above that: a small
// file's codes end long before.
constexpr uint64_t kProbeBlocks = 65536;

Etc1sLayout etc1sLayout(const Ktx2File& ktx) {
    return {ktx.imagesPerLevel, ktx.level0, ktx.width, ktx.height, ktx.alpha};
}

// Whether the level's stored bytes can be the level the header claims.
bool levelCanHold(const Ktx2File& ktx) {
    switch (ktx.scheme) {
        case Supercompression::None: return true;  // its length is checked exactly
        case Supercompression::BasisLZ:
            return checkEtc1sSlices(ktx.globalData, etc1sLayout(ktx), kProbeBlocks) == TEXCODEC_SUCCESS;
        default: return maxInflatedLength(ktx.scheme, ktx.level0) >= ktx.level0Length;
    }
}

// The first image of level 0, inflated.
int firstImage(const Ktx2File& ktx, std::vector<uint8_t>& image) {
    image.resize(size_t(ktx.imageLength));
    if (ktx.scheme == Supercompression::None) {
        std::memcpy(image.data(), ktx.level0.data(), image.size());
        return TEXCODEC_SUCCESS;
    }
    return inflateLevel(ktx.scheme, ktx.level0, ktx.level0Length, image);
}

}  // namespace

int decodeKtx2(std::span<const uint8_t> bytes, std::unique_ptr<TexcodecTexture>& texture) {
    Ktx2File ktx;
    if (int r = parseKtx2(bytes, ktx)) return r;
    // A level too large to decode is refused as such, unless its data
    // contradicts the claim.
    if (uint64_t(ktx.width) * ktx.height > kMaxImageBytes / 4)
        return levelCanHold(ktx) ? TEXCODEC_OUT_OF_MEMORY : TEXCODEC_FILE_DATA_ERROR;
    auto result = std::make_unique<TexcodecTexture>();
    result->width = ktx.width;
    result->height = ktx.height;
    result->vkFormat = ktx.srgb ? kVkFormatRgba8Srgb : kVkFormatRgba8Unorm;
    if (ktx.payload == Payload::Etc1s) {
        if (int r = decodeEtc1s(ktx.globalData, etc1sLayout(ktx), result->rgba)) return r;
    } else {
        std::vector<uint8_t> image;
        if (int r = firstImage(ktx, image)) return r;
        if (ktx.payload == Payload::Rgba8) {
            result->rgba = std::move(image);
        } else {
            result->rgba.resize(size_t(ktx.width) * ktx.height * 4);
            WorkerPool pool;
            decodeUastcImage(image, ktx.width, ktx.height, result->rgba.data(), pool);
        }
    }
    texture = std::move(result);
    return TEXCODEC_SUCCESS;
}

}  // namespace vr::texcodec

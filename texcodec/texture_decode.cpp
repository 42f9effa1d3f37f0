#include <cstring>

#include "texcodec/etc1s_codec.h"
#include "texcodec/ktx2.h"
#include "texcodec/supercompression.h"
#include "texcodec/texcodec.h"
#include "texcodec/texture.h"
#include "texcodec/uastc_image.h"

namespace vr::texcodec {

namespace {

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
    auto result = std::make_unique<TexcodecTexture>();
    result->width = ktx.width;
    result->height = ktx.height;
    result->vkFormat = ktx.srgb ? kVkFormatRgba8Srgb : kVkFormatRgba8Unorm;
    if (ktx.payload == Payload::Etc1s) {
        const Etc1sLayout layout{ktx.imagesPerLevel, ktx.level0, ktx.width, ktx.height, ktx.alpha};
        if (int r = decodeEtc1s(ktx.globalData, layout, result->rgba)) return r;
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

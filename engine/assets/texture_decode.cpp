/*
 * Decodes an image file into two float mip chains, one with raw values and one with linear colour.
 * The header is checked against the size limits before any pixel is decoded, so an oversized image
 * is refused early. The decoded bytes then fill level 0 of both variants in one pass. Each chain
 * grows from its own last level down to 1 x 1, so colour is averaged after sRGB decoding.
 */
#include "engine/assets/texture_decode.h"

#include "core/color.h"
#include "core/error.h"
#include "core/limits.h"
#include "engine/image/stb_codecs.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vr {
namespace {

// Over this many pixels the two chains would pass the per-image memory budget.
constexpr std::uint64_t maxImagePixels = 11184811;

[[noreturn]] void overBudget() {
    throw Error("IMPORT_LIMIT_EXCEEDED", "Texture dimensions exceed the decode/mipmap budget");
}

void checkHeader(std::string_view bytes) {
    auto header = readImageHeader(bytes);
    if (!header || header->width < 1 || header->height < 1) overBudget();
    const auto w = static_cast<std::uint64_t>(header->width);
    const auto h = static_cast<std::uint64_t>(header->height);
    // The product is taken in 64 bits, where two int sides cannot overflow. A count equal to the
    // bound is refused too; 3345 x 3345, or 11,189,025 pixels, is over it.
    if (w > maxImageSide || h > maxImageSide || w * h >= maxImagePixels) overBudget();
}

// Level 0 of both variants from the 8-bit pixels; the colour variant decodes
// sRGB through a table of the 256 possible values.
void baseLevels(const DecodedImage& decoded, Level& data, Level& color) {
    std::array<float, 256> raw{}, linear{};
    for (int v = 0; v < 256; ++v) {
        raw[v] = static_cast<float>(v) / 255.0f;
        linear[v] = decode(raw[v]);
    }
    const std::size_t count = static_cast<std::size_t>(decoded.width) * static_cast<std::size_t>(decoded.height);
    data = {decoded.width, decoded.height, std::vector<glm::vec4>(count)};
    color = {decoded.width, decoded.height, std::vector<glm::vec4>(count)};
    const unsigned char* p = decoded.rgba.get();
    // Four bytes per pixel. Alpha goes through the raw table in both variants, because it is not
    // sRGB encoded.
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        data.texels[i] = {raw[p[0]], raw[p[1]], raw[p[2]], raw[p[3]]};
        color.texels[i] = {linear[p[0]], linear[p[1]], linear[p[2]], raw[p[3]]};
    }
}

void buildChain(Image& image) {
    // Ends because each step halves a side, rounding down but not below 1: 5 x 3, 2 x 1, 1 x 1.
    while (image.levels.back().width > 1 || image.levels.back().height > 1)
        image.levels.push_back(nextLevel(image.levels.back()));
}

}  // namespace

// Odd sides make boxes that cut through source texels. Width 5 becomes 2, with boxes 0 to 2.5 and
// 2.5 to 5: the first weighs columns 0, 1 and 2 by 1, 1 and 0.5, the second takes the other half
// of column 2.
Level nextLevel(const Level& source) {
    const int w = source.width, h = source.height;
    Level target;
    target.width = std::max(w / 2, 1);
    target.height = std::max(h / 2, 1);
    target.texels.resize(static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.height));
    // Box bounds as i x n / m, one rounding each, so the last box ends
    // exactly at the source edge.
    auto bound = [](int i, int n, int m) { return static_cast<double>(static_cast<std::int64_t>(i) * n) / m; };
    // Rows can run in parallel without locks: each writes its own target texels and just reads the
    // source.
    tbb::parallel_for(0, target.height, [&](int j) {
        const double y0 = bound(j, h, target.height), y1 = bound(j + 1, h, target.height);
        for (int k = 0; k < target.width; ++k) {
            const double x0 = bound(k, w, target.width), x1 = bound(k + 1, w, target.width);
            glm::vec4 sum(0.0f);
            for (int row = static_cast<int>(y0); row <= static_cast<int>(std::ceil(y1)) - 1; ++row) {
                // The height of this source row that lies inside the box, 1 for a row fully
                // covered.
                const double oy = std::min(y1, row + 1.0) - std::max(y0, static_cast<double>(row));
                for (int col = static_cast<int>(x0); col <= static_cast<int>(std::ceil(x1)) - 1; ++col) {
                    const double ox = std::min(x1, col + 1.0) - std::max(x0, static_cast<double>(col));
                    const double area = ox * oy;
                    if (area > 0.0)
                        sum += source.texels[static_cast<std::size_t>(row) * w + col] * static_cast<float>(area);
                }
            }
            // Dividing by the box area makes the weights sum to one, so a uniform image keeps its
            // value up to rounding.
            target.texels[static_cast<std::size_t>(j) * target.width + k] =
                sum / static_cast<float>((x1 - x0) * (y1 - y0));
        }
    });
    return target;
}

ImageVariants decodeImageVariants(std::string_view bytes) {
    checkHeader(bytes);
    ImageVariants variants;
    {
        DecodedImage decoded = decodeRgba8(bytes);
        // The decoder's own result is checked again, as the header check ran on a separate read;
        // failures here get a different error code.
        if (!decoded.rgba || decoded.width < 1 || decoded.height < 1 ||
            static_cast<std::uint64_t>(decoded.width) > maxImageSide ||
            static_cast<std::uint64_t>(decoded.height) > maxImageSide)
            throw Error("TEXTURE_ASSET_INVALID", "PNG/JPEG decode or size invalid");
        variants.data.levels.emplace_back();
        variants.color.levels.emplace_back();
        baseLevels(decoded, variants.data.levels[0], variants.color.levels[0]);
    }  // the 8-bit pixels are released before the chains grow
    buildChain(variants.data);
    buildChain(variants.color);
    return variants;
}

}  // namespace vr

/*
 * Resolves texture references into bindings and performs filtered lookups through them. A binding
 * is made once from JSON; each lookup then transforms the surface's coordinates, picks a mip level
 * from its screen derivatives and blends bilinear taps of the two nearest levels. Problems with
 * the image, the coordinates or the footprint surface at the lookup, as exceptions, not when the
 * binding is made.
 */
#include "engine/render/texture.h"

#include "core/error.h"

#include <glm/glm.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vr {
namespace {

int wrapIndex(int i, int n, Wrap mode) {
    switch (mode) {
        // C++ remainders keep the sign of the dividend, hence the second step: i = -1 with n = 4
        // gives -1, then 3.
        case Wrap::repeat: return ((i % n) + n) % n;
        case Wrap::clamp: return std::clamp(i, 0, n - 1);
        case Wrap::mirror: break;
    }
    // The pattern repeats every 2n texels, the second half reversed: with n = 4, index 4 reads 3,
    // and -1 becomes 7 and reads 0.
    const int m = ((i % (2 * n)) + 2 * n) % (2 * n);
    return m < n ? m : 2 * n - 1 - m;
}

// A missing image gives null instead of throwing, so a binding can exist for an asset that is
// never sampled.
const Image* findImage(const ImageTable& images, const std::string& key) {
    auto found = images.find(key);
    return found == images.end() ? nullptr : &found->second;
}

}  // namespace

TextureBinding textureBinding(const nlohmann::json& ref, const ImageTable& images) {
    TextureBinding binding;
    binding.mapping = textureMapping(ref);
    binding.texCoord = ref.at("texCoord").get<int>();
    const TextureMapping& map = binding.mapping;
    if (map.matrixAuthority) {
        // Elements 0, 1 and 3, 4 are the first two columns without their third row. The
        // translation is left out because it does not change derivatives.
        binding.jacobianColumn0 = {map.uvMatrix[0], map.uvMatrix[1]};
        binding.jacobianColumn1 = {map.uvMatrix[3], map.uvMatrix[4]};
    } else {
        binding.jacobianColumn0 = glm::vec2(map.cosRotation, map.sinRotation) * map.scale.x;
        binding.jacobianColumn1 = glm::vec2(-map.sinRotation, map.cosRotation) * map.scale.y;
    }
    const auto& assetId = ref.at("assetId").get_ref<const std::string&>();
    binding.data = findImage(images, assetId + "data");
    binding.color = findImage(images, assetId + "color");
    const auto& channel = ref.at("channel").get_ref<const std::string&>();
    if (channel == "r") binding.channel = 0;
    if (channel == "g") binding.channel = 1;
    if (channel == "b") binding.channel = 2;
    if (channel == "a") binding.channel = 3;
    binding.normalYSign = ref.at("normalYSign").get<double>() < 0.0 ? -1.0f : 1.0f;
    return binding;
}

glm::vec4 fetchTexel(const Level& level, int x, int y, Wrap wrapU, Wrap wrapV) {
    y = wrapIndex(y, level.height, wrapV);
    x = wrapIndex(x, level.width, wrapU);
    return level.texels[static_cast<std::size_t>(y) * static_cast<std::size_t>(level.width) + x];
}

glm::vec4 bilinearTap(const Level& level, glm::vec2 uv, Wrap wrapU, Wrap wrapV) {
    // Texel centres lie at half coordinates: u = 0.5 on a width of 4 gives x = 1.5, an even mix of
    // texels 1 and 2.
    const float x = uv.x * level.width - 0.5f, y = uv.y * level.height - 0.5f;
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = x - fx0, fy = y - fy0;
    // The cast follows `floor` because a cast alone rounds towards zero: -0.5 must start at texel
    // -1, not 0.
    const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
    const glm::vec4 top = glm::mix(fetchTexel(level, x0, y0, wrapU, wrapV), fetchTexel(level, x0 + 1, y0, wrapU, wrapV), fx);
    const glm::vec4 bottom =
        glm::mix(fetchTexel(level, x0, y0 + 1, wrapU, wrapV), fetchTexel(level, x0 + 1, y0 + 1, wrapU, wrapV), fx);
    return glm::mix(top, bottom, fy);
}

float textureLod(const TextureBinding& binding, const Image& image, glm::vec2 dUvDx, glm::vec2 dUvDy) {
    const double w = image.levels[0].width, h = image.levels[0].height;
    const glm::dvec2 j0(binding.jacobianColumn0), j1(binding.jacobianColumn1);
    // Takes the coordinate change per pixel step through the texture transform and scales it to
    // texels of the finest level.
    const glm::dvec2 a = (j0 * static_cast<double>(dUvDx.x) + j1 * static_cast<double>(dUvDx.y)) * glm::dvec2(w, h);
    const glm::dvec2 b = (j0 * static_cast<double>(dUvDy.x) + j1 * static_cast<double>(dUvDy.y)) * glm::dvec2(w, h);
    const double c0 = a.x * a.x + b.x * b.x;
    const double c1 = a.y * a.y + b.y * b.y;
    const double d = a.x * a.y + b.x * b.y;
    // The larger eigenvalue of the Jacobian times its transpose, whose root is the longest
    // stretch. Steps of (4, 0) and (0, 2) texels give c0 = 16, c1 = 4, d = 0, so lambda is 16,
    // sigma 4 and the level 2.
    const double lambda = (c0 + c1 + std::sqrt((c0 - c1) * (c0 - c1) + 4.0 * d * d)) / 2.0;
    const float last = static_cast<float>(image.levels.size() - 1);
    // An overflowing transform leaves no usable footprint: read the coarsest level.
    if (!std::isfinite(lambda)) return last;
    const double sigma = std::sqrt(std::max(lambda, 0.0));
    // A stretch below one texel means magnification; raising it to 1 gives level 0 and keeps the
    // logarithm from going negative.
    const float lod = static_cast<float>(std::log2(std::max(sigma, 1.0)));
    return std::clamp(lod, 0.0f, last);
}

glm::vec4 sampleTexture(const TextureBinding* binding, const Surface& surface, bool color) {
    if (!binding) return glm::vec4(1.0f);
    const int k = binding->texCoord;
    // The set number is tested before it indexes `hasUv`, and must stay first in the condition.
    if ((k != 0 && k != 1) || !surface.hasUv[k]) throw Error("TEXTURE_UV_SET_MISSING", "Missing UV");
    const Image* image = color ? binding->color : binding->data;
    // The same refusal as the image table's checked access.
    if (!image) throw std::out_of_range("map::at");
    const glm::vec2 uv = textureUV(surface.uv[k], binding->mapping);
    // Must come before the taps, which convert the coordinates to integers; that conversion is
    // undefined for infinities and NaN.
    if (!std::isfinite(uv.x) || !std::isfinite(uv.y))
        throw Error("TEXTURE_UV_TRANSFORM_UNSUPPORTED", "Nonfinite texture coordinate");
    if (!surface.footprintValid) throw Error("ALPHA_FOOTPRINT_UNAVAILABLE", "No valid texture footprint");

    const float lod = textureLod(*binding, *image, surface.dUvDx[k], surface.dUvDy[k]);
    const int last = static_cast<int>(image->levels.size()) - 1;
    const int i0 = static_cast<int>(lod);
    // At the coarsest level there is no next one, so the index is held at the last.
    const int i1 = std::min(i0 + 1, last);
    const float f = lod - static_cast<float>(i0);
    const Wrap wu = binding->mapping.wrapU, wv = binding->mapping.wrapV;
    const glm::vec4 fine = bilinearTap(image->levels[i0], uv, wu, wv);
    // A whole level needs no second tap. Otherwise the fraction weighs the coarser level: 2.25
    // takes 0.75 of level 2 and 0.25 of level 3.
    if (f == 0.0f) return fine;
    return fine * (1.0f - f) + bilinearTap(image->levels[i1], uv, wu, wv) * f;
}

}  // namespace vr

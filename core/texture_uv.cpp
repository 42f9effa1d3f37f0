/*
 * Reads a texture reference's coordinate settings from JSON into a plain struct, so that the
 * per-lookup code works on floats and enums alone.
 */
#include "core/texture_uv.h"

#include "core/float_cast.h"

namespace vr {
namespace {

Wrap wrapMode(const nlohmann::json& name) {
    const auto& text = name.get_ref<const std::string&>();
    if (text == "repeat") return Wrap::repeat;
    if (text == "mirror") return Wrap::mirror;
    // Any name other than the two above clamps.
    return Wrap::clamp;
}

glm::vec2 vec2(const nlohmann::json& pair) {
    return {jsonFloat(pair.at(0)), jsonFloat(pair.at(1))};
}

}  // namespace

TextureMapping textureMapping(const nlohmann::json& ref) {
    TextureMapping map;
    // The authority decides which member is read; the other form keeps its defaults, and
    // `textureUV` branches on the same flag.
    map.matrixAuthority = ref.at("uvAuthority") == "matrix";
    if (map.matrixAuthority) {
        const auto& m = ref.at("uvMatrix3");
        for (std::size_t i = 0; i < 9; ++i) map.uvMatrix[i] = jsonFloat(m.at(i));
    } else {
        const auto& t = ref.at("uvTransform");
        map.pivot = vec2(t.at("pivot"));
        map.scale = vec2(t.at("scale"));
        map.offset = vec2(t.at("offset"));
        const float r = jsonFloat(t.at("rotationRadians"));
        // Taken once here, which spares each lookup the trigonometry.
        map.cosRotation = std::cos(r);
        map.sinRotation = std::sin(r);
    }
    map.wrapU = wrapMode(ref.at("wrapU"));
    map.wrapV = wrapMode(ref.at("wrapV"));
    map.flipY = ref.at("flipY").get<bool>();
    return map;
}

}  // namespace vr

/*
 * Turns a material record into a model whose roughness and metalness are read once, and builds the
 * default record. The constructor takes over the JSON value, then fills the parameters from its
 * "pbr" member through a range-checked conversion. A record without that member keeps the defaults
 * of the struct.
 */
#include "engine/assets/material.h"

#include "core/float_cast.h"

#include <stdexcept>

namespace vr {
namespace {

float parameter(const nlohmann::json& value) {
    if (auto f = finiteFloat(value.get<double>())) return *f;
    // Reached when the double has no finite float, such as 1e39.
    throw std::out_of_range("Material parameter beyond float range");
}

}  // namespace

MaterialModel::MaterialModel(nlohmann::json value) : material(std::move(value)) {
    if (!material.is_object() || !material.contains("pbr")) return;
    const nlohmann::json& p = material["pbr"];
    // `at` throws when a member is missing, so a "pbr" object must hold all four.
    pbr.metalness = parameter(p.at("metalness"));
    pbr.roughness = parameter(p.at("roughness"));
    pbr.metalnessMap = p.at("metalnessMap");
    pbr.roughnessMap = p.at("roughnessMap");
}

nlohmann::json defaultMaterial() {
    using nlohmann::json;
    // nlohmann/json makes an object of a brace list whose elements are all pairs led by a string,
    // otherwise an array: {1, 1, 1} is an array, "stops" an array of two objects.
    return {{"id", "import-default"},
            {"family", "softToon"},
            {"baseColor", {1, 1, 1}},
            {"shadeColor", {1, 1, 1}},
            {"baseMap", nullptr},
            {"normalMap", nullptr},
            {"alphaMap", nullptr},
            {"emissiveMap", nullptr},
            {"gradient", nullptr},
            {"ramp", {{"stops", {{{"position", 0}, {"value", {0, 0, 0}}}, {{"position", 1}, {"value", {1, 1, 1}}}}}}},
            {"rampSoftness", 0},
            {"normalScale", 1},
            {"opacityMode", "opaque"},
            {"opacity", 1},
            {"alphaCutoff", 0.5},
            {"specularStrength", 0},
            {"specularExponent", 32},
            {"rimStrength", 0},
            {"rimExponent", 2},
            {"emissiveLinear", {0, 0, 0}},
            {"outline", {{"enabled", false}, {"color", {0, 0, 0}}, {"widthPx", 1}}},
            {"doubleSided", false}};
}

}  // namespace vr

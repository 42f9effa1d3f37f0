/*
 * Turns a material's JSON record into the plain MaterialData that shading reads, then evaluates
 * the parts of it that need logic. compileMaterial does all the parsing once; coverage, rampValue
 * and gradientColor afterwards read compiled values alone, so they can run per hit. Record keys
 * are read with at(), so a missing key throws instead of leaving a default in place. The
 * evaluators expect stop lists that are not empty and whose positions ascend, and they do not
 * check this themselves.
 */
#include "engine/render/material_data.h"

#include "core/color.h"
#include "core/float_cast.h"
#include "engine/render/ray.h"

#include <glm/geometric.hpp>

#include <algorithm>

namespace vr {
namespace {

using Json = nlohmann::json;

std::optional<TextureBinding> optionalBinding(const Json& ref, const ImageTable& images) {
    if (ref.is_null()) return std::nullopt;
    return textureBinding(ref, images);
}

glm::vec3 saturatedVec3(const Json& v) {
    return {jsonFloat(v.at(0)), jsonFloat(v.at(1)), jsonFloat(v.at(2))};
}

Gradient compileGradient(const Json& g) {
    Gradient gradient;
    gradient.uvSpace = g.at("space") == "uv";
    gradient.axis = safeNormalize(saturatedVec3(g.at("axis")));
    const double start = g.at("start").get<double>();
    gradient.start = saturatingFloat(start);
    // The difference is taken in double because rounding both ends first can lose it: from
    // 16777216 to 16777217 the span is 1, while as floats both ends are 16777216 and the span
    // would be 0.
    gradient.span = saturatingFloat(g.at("end").get<double>() - start);
    const auto& stops = g.at("stops");
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const double position = stops[i].at("position").get<double>();
        // The last stop has no successor, so its spanToNext is 0. gradientColor returns that
        // stop's colour before it would divide by the span.
        const double next = i + 1 < stops.size() ? stops[i + 1].at("position").get<double>() : position;
        gradient.stops.push_back({saturatingFloat(position), color(stops[i].at("color")), saturatingFloat(next - position)});
    }
    return gradient;
}

// A name other than the two tested gives softToon without an error.
Family family(const Json& name) {
    if (name == "celToon") return Family::celToon;
    if (name == "unlit") return Family::unlit;
    return Family::softToon;
}

// As with the family, an unlisted name is not refused: it gives blend.
OpacityMode opacityMode(const Json& name) {
    if (name == "opaque") return OpacityMode::opaque;
    if (name == "mask") return OpacityMode::mask;
    return OpacityMode::blend;
}

}  // namespace

MaterialData compileMaterial(const MaterialModel& model, const ImageTable& images) {
    const Json& m = model.material;
    MaterialData data;
    data.family = family(m.at("family"));
    data.baseColor = color(m.at("baseColor"));
    data.shadeColor = color(m.at("shadeColor"));
    data.baseMap = optionalBinding(m.at("baseMap"), images);
    data.normalMap = optionalBinding(m.at("normalMap"), images);
    data.alphaMap = optionalBinding(m.at("alphaMap"), images);
    data.emissiveMap = optionalBinding(m.at("emissiveMap"), images);
    // These two maps, like the metalness and roughness factors below, come from the model's pbr
    // part and not from the JSON record.
    data.metalnessMap = optionalBinding(model.pbr.metalnessMap, images);
    data.roughnessMap = optionalBinding(model.pbr.roughnessMap, images);
    if (!m.at("gradient").is_null()) data.gradient = compileGradient(m.at("gradient"));
    for (const auto& stop : m.at("ramp").at("stops"))
        data.ramp.push_back({jsonFloat(stop.at("position")), saturatedVec3(stop.at("value"))});
    data.rampSoftness = jsonFloat(m.at("rampSoftness"));
    data.normalScale = jsonFloat(m.at("normalScale"));
    data.opacityMode = opacityMode(m.at("opacityMode"));
    data.opacity = jsonFloat(m.at("opacity"));
    data.alphaCutoff = jsonFloat(m.at("alphaCutoff"));
    data.specularStrength = jsonFloat(m.at("specularStrength"));
    data.specularExponent = jsonFloat(m.at("specularExponent"));
    data.rimStrength = jsonFloat(m.at("rimStrength"));
    data.rimExponent = jsonFloat(m.at("rimExponent"));
    data.emissive = saturatedVec3(m.at("emissiveLinear"));
    const auto& outline = m.at("outline");
    data.outlineEnabled = outline.at("enabled").get<bool>();
    data.outlineColor = color(outline.at("color"));
    data.outlineWidthPx = jsonFloat(outline.at("widthPx"));
    data.doubleSided = m.at("doubleSided").get<bool>();
    data.metalness = model.pbr.metalness;
    data.roughness = model.pbr.roughness;
    return data;
}

float coverage(const MaterialData& material, const Surface& surface) {
    // Returns before any texture is sampled, which is what lets coverageReadsTextures answer false
    // for opaque materials.
    if (material.opacityMode == OpacityMode::opaque) return 1.0f;
    float a = material.opacity * sampleTexture(binding(material.baseMap), surface, true).a;
    if (material.alphaMap) {
        const glm::vec4 m = sampleTexture(&*material.alphaMap, surface, false);
        const int channel = material.alphaMap->channel;
        // Channels 0 to 2 pick red, green or blue; every other value, 3 and negatives included,
        // picks alpha.
        a *= channel >= 0 && channel <= 2 ? m[channel] : m.a;
    }
    a = std::clamp(a, 0.0f, 1.0f);
    // The cutoff is inclusive: an alpha of 0.5 against a cutoff of 0.5 covers fully. As alpha is
    // clamped first, a cutoff above 1 hides the whole material.
    if (material.opacityMode == OpacityMode::mask) return a >= material.alphaCutoff ? 1.0f : 0.0f;
    return a;
}

// A mask material without maps qualifies too once its constant alpha reaches the cutoff, since
// coverage then returns exactly 1.
bool alwaysOpaque(const MaterialData& material) {
    // Without textures the coverage reads nothing of the surface.
    return !coverageReadsTextures(material) && coverage(material, Surface{}) == 1.0f;
}

glm::vec3 rampValue(const MaterialData& material, float x) {
    const auto& stops = material.ramp;
    if (x >= 1.0f) return stops.back().value;
    // Starting at 1 keeps stops[j - 1] valid. The search stops at the first position strictly
    // above x, so an x equal to a stop's position belongs to the segment that starts there. A NaN
    // x passes every stop and gets the last value.
    std::size_t j = 1;
    while (j < stops.size() && !(stops[j].position > x)) ++j;
    if (j == stops.size()) return stops.back().value;
    const RampStop& lo = stops[j - 1];
    const RampStop& hi = stops[j];
    float f;
    if (material.family == Family::celToon) {
        // Without softness the step is hard: the lower value holds up to hi's position but not at
        // it, because there the search has already moved on.
        f = 0.0f;
        if (material.rampSoftness > 0.0f) {
            const float h = material.rampSoftness / 2.0f;
            const float u = std::clamp((x - (hi.position - h)) / (2.0f * h), 0.0f, 1.0f);
            f = u * u * (3.0f - 2.0f * u);
        }
    } else {
        // Two stops at one position have no slope between them.
        if (hi.position == lo.position) return lo.value;
        f = (x - lo.position) / (hi.position - lo.position);
    }
    return lo.value * (1.0f - f) + hi.value * f;
}

glm::vec3 gradientColor(const Gradient& gradient, const glm::vec3& q) {
    const float along = glm::dot(q, gradient.axis);
    float t;
    // A gradient of no length becomes a step at its start, which also avoids dividing by zero. A
    // negative span works as a reversed gradient: start 2, span -1 and along 1.5 give t = 0.5.
    if (gradient.span == 0.0f)
        t = along >= gradient.start ? 1.0f : 0.0f;
    else
        t = std::clamp((along - gradient.start) / gradient.span, 0.0f, 1.0f);
    const auto& stops = gradient.stops;
    // Below the first stop the first colour holds, rather than extrapolating.
    if (t < stops[0].position) return stops[0].color;
    // Finds the last stop at or below t. With stops at 0, 0.5, 0.5 and 1, t = 0.5 selects the
    // second of the equal pair, so a zero spanToNext is never the divisor below.
    std::size_t i = 0;
    while (i + 1 < stops.size() && stops[i + 1].position <= t) ++i;
    if (i + 1 == stops.size()) return stops[i].color;
    // For stops at 0.2 and 0.6, t = 0.3 gives f = 0.1 / 0.4 = 0.25.
    const float f = (t - stops[i].position) / stops[i].spanToNext;
    return stops[i].color * (1.0f - f) + stops[i + 1].color * f;
}

float spotFactor(float cosA, float cosInner, float cosOuter) {
    // An inner angle at or beyond the outer one leaves a hard-edged cone.
    if (cosInner <= cosOuter) return cosA >= cosOuter ? 1.0f : 0.0f;
    // Cosines shrink as angles grow, so u runs from 0 at the outer edge to 1 at the inner one.
    // With cosines 0.8 outside and 0.9 inside, 0.825 gives u = 0.25 and a factor of 0.0625 x 2.5 =
    // 0.156.
    const float u = std::clamp((cosA - cosOuter) / (cosInner - cosOuter), 0.0f, 1.0f);
    return u * u * (3.0f - 2.0f * u);
}

}  // namespace vr

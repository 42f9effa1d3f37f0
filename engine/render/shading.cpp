/*
 * Computes the light leaving a surface towards the ray that met it. Ambient light starts the sum,
 * each light then adds its samples weighted by intensity and shadow visibility, and emission comes
 * last. A shadow query first tries the cheap occlusion test and walks the faces one by one only
 * when that test does not apply or cannot decide. Nothing is kept between calls: random positions
 * on rectangle lights come from a hash of the pixel, sample and light, so the same inputs give the
 * same colour in any thread order.
 */
#include "engine/render/shading.h"

#include "core/error.h"
#include "core/sample_hash.h"
#include "engine/render/pbr_brdf.h"
#include "engine/render/ray_query.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace vr {
namespace {

constexpr float pi = 3.1415927f;

// Direction to the light, its distance and the intensity arriving; skipped
// for a point on the light itself.
struct LightSample {
    glm::vec3 L{0.0f};
    float d = 0.0f;
    float intensity = 0.0f;
    bool skip = false;
};

// Fills a sample for a light at one point, with inverse-square falloff: an intensity of 8 seen
// from distance 2 arrives as 8 / 4 = 2.
void towards(const glm::vec3& point, const glm::vec3& P, float intensity, LightSample& sample) {
    const glm::vec3 to = point - P;
    sample.d = glm::length(to);
    // At such a distance the division below could not give a usable direction; `L` stays zero and
    // the caller must test `skip` first.
    if (sample.d <= 1e-10f) {
        sample.skip = true;
        return;
    }
    sample.L = to / sample.d;
    // The floor on the squared distance caps the gain at 1e8, which is reached at a distance of
    // 1e-4.
    sample.intensity = intensity / std::max(sample.d * sample.d, 1e-8f);
}

LightSample lightSample(const LightData& light, const glm::vec3& P, const QualitySettings& quality, int x, int y,
                        int sample, int shutterStep, int k) {
    LightSample s;
    switch (light.kind) {
        case 0:
            s.L = -light.direction;
            // A directional light has no position: the huge but finite distance lets the shadow
            // ray run past the scene, and no falloff applies.
            s.d = 1e20f;
            s.intensity = light.intensity;
            break;
        case 2:
            towards(light.position, P, light.intensity, s);
            // `-L` runs from the light to the surface, the same sense as the light's own
            // direction, so their dot product is the cosine off the spot's axis.
            if (!s.skip) s.intensity *= spotFactor(glm::dot(-s.L, light.direction), light.cosInner, light.cosOuter);
            break;
        case 3: {
            auto unitFor = [&](std::uint32_t purpose) {
                return unit(sampleHash({quality.seed, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                        static_cast<std::uint32_t>(sample), static_cast<std::uint32_t>(shutterStep), purpose,
                                        light.idHash, static_cast<std::uint32_t>(k)}));
            };
            // Purposes 2 and 3 keep these numbers apart from the film offsets, which use 0 and 1.
            // Subtracting 0.5 centres the offset on the light: u1 = 0.75 moves the point a quarter
            // of `edgeU` from the middle.
            const float u1 = unitFor(2), u2 = unitFor(3);
            towards(light.position + light.edgeU * (u1 - 0.5f) + light.edgeV * (u2 - 0.5f), P, light.intensity, s);
            if (!s.skip) {
                const float cosL = glm::dot(-s.L, light.direction);
                // The rectangle emits from one side only; behind it the intensity is 0, and
                // `shade` then drops the sample without tracing a shadow ray.
                s.intensity *= cosL > 0.0f ? cosL / pi : 0.0f;
            }
            break;
        }
        default: towards(light.position, P, light.intensity, s);
    }
    return s;
}

}  // namespace

float textureChannel(const TextureBinding* binding, int defaultChannel, const Surface& surface) {
    if (!binding) return 1.0f;
    const int channel = binding->channel >= 0 ? binding->channel : defaultChannel;
    return sampleTexture(binding, surface, false)[channel];
}

float shadowVisibility(const ShadingView& view, const QualitySettings& quality, const Surface& surface,
                       const glm::vec3& L, float d, bool directional) {
    const glm::vec3& P = surface.position;
    const glm::vec3& ng = surface.geometricNormal;
    // The offset grows with the distance from the world origin, as float spacing does: 1e-3 at a
    // length of 1000, and never below 1e-6. The origin moves to the side of the face the light is
    // on, so the ray does not meet its own surface.
    const float eps = std::max(glm::length(P) * 1e-6f, 1e-6f);
    const glm::vec3 origin = glm::dot(ng, L) >= 0.0f ? P + ng * eps : P - ng * eps;
    // Stopping two offsets short keeps geometry at the light's own position from casting a shadow;
    // the clamp covers lights nearer than that.
    const float end = std::max(d - 2.0f * eps, 0.0f);

    // When every instance is an opaque caster the loop below ends at the
    // first face it does not pass, with visibility 0 (one layer is allowed,
    // 0 is at or below the cutoff): an occlusion query answers it.
    if (view.opaqueCasters() && quality.maxLayers >= 1 && quality.transmittanceCutoff >= 0.0f) {
        const Occlusion occlusion = shadowOcclusion(view, origin, L, 0.0f, end);
        if (occlusion != Occlusion::undecided) return occlusion == Occlusion::blocked ? 0.0f : 1.0f;
    }

    RayFootprint footprint;
    footprint.offsetX.origin = origin + surface.dPdx;
    footprint.offsetY.origin = origin + surface.dPdy;
    if (directional) {
        footprint.offsetX.direction = footprint.offsetY.direction = L;
    } else {
        // Neighbouring rays of a light with a position all converge on the same point, while those
        // of a directional light stay parallel.
        const glm::vec3 lightPoint = P + L * d;
        footprint.offsetX.direction = safeNormalize(lightPoint - footprint.offsetX.origin);
        footprint.offsetY.direction = safeNormalize(lightPoint - footprint.offsetY.origin);
    }
    footprint.differentials = surface.footprintValid;
    footprint.orthoSpread = surface.footprintWidth;
    // Negative because the ray narrows towards the light: a width of 0.1 at distance 5 gives -0.02
    // per unit, which uses up the width on arrival.
    footprint.angularSpread = directional ? 0.0f : -surface.footprintWidth / std::max(d, 1e-4f);

    float T = 1.0f, start = 0.0f;
    int layers = 0, passed = 0;
    TriangleHit found;
    while (nearestHit(view, origin, L, start, end, found)) {
        const Surface occluder = surfaceOf(view, found, origin, L, SurfaceUse::geometry, &footprint);
        start = nextAbove(occluder.distance, start);
        const float cov = occluder.instance->castShadow ? coverage(view, occluder) : 0.0f;
        // Faces that cast no shadow or are fully cut away count against the passed limit, not
        // against the layers.
        if (cov == 0.0f) {
            if (++passed == maxPassedSurfaces) throw Error("TRANSPARENCY_LIMIT", "Too many transparent surfaces");
            continue;
        }
        // Tested before the layer is added: with `maxLayers` 2, a third covering face throws,
        // unless the cutoff has already ended the loop.
        if (layers >= quality.maxLayers) throw Error("TRANSPARENCY_LIMIT", "Shadow layers exceeded");
        T *= 1.0f - cov;
        ++layers;
        // At the cutoff the result is exactly 0, not the remainder: two faces of coverage 0.5
        // leave 0.25, which a cutoff of 0.3 turns into full shadow.
        if (T <= quality.transmittanceCutoff) return 0.0f;
    }
    return T;
}

glm::vec3 shade(const ShadingView& view, const QualitySettings& quality, const Surface& s, const glm::vec3& rayDirection,
                int x, int y, int sample, int shutterStep) {
    const MaterialData& m = view.materialOf(*s.instance);
    glm::vec3 a = m.baseColor * glm::vec3(sampleTexture(binding(m.baseMap), s, true));
    if (m.gradient) a *= gradientColor(*m.gradient, m.gradient->uvSpace ? glm::vec3(s.uv[0], 0.0f) : s.objectPosition);
    const glm::vec3 e = m.emissive * glm::vec3(sampleTexture(binding(m.emissiveMap), s, true));
    // Unlit materials leave before the ambient term and the lights, so they trace no shadow rays.
    if (m.family == Family::unlit) return a + e;

    const glm::vec3 V = -rayDirection;
    const glm::vec3& N = s.normal;
    const bool toon = quality.integrator == Integrator::toon;
    const bool pbr = quality.integrator == Integrator::pbr;

    PbrBrdf brdf;
    glm::vec3 amb = view.ambient() * a;
    if (toon) amb *= m.shadeColor;
    if (pbr) {
        const float metal = std::clamp(m.metalness * textureChannel(binding(m.metalnessMap), 2, s), 0.0f, 1.0f);
        // The lower bound keeps roughness away from zero, where the highlight would shrink to a
        // point.
        const float rough = std::clamp(m.roughness * textureChannel(binding(m.roughnessMap), 1, s), 0.045f, 1.0f);
        // The third value is the reflectance facing the surface: 0.04 for a non-metal, the base
        // colour for a metal. Metalness 0.5 with a base of 0.8 gives 0.02 + 0.4 = 0.42.
        brdf = {a, 0.04f * (1.0f - metal) + a * metal, metal, rough};
        const auto [A, B] = PbrBrdf::environmentDFG(std::max(glm::dot(N, V), 0.0f), rough);
        const glm::vec3 split = glm::clamp(brdf.f0 * A + B, 0.0f, 1.0f);
        // What the specular share does not reflect goes to the diffuse part, which fades to
        // nothing as metalness reaches 1.
        amb = view.ambient() * (split + (1.0f - split) * a * (1.0f - metal));
    }

    for (const LightData& light : view.lights()) {
        const int n = light.kind == 3 ? quality.lightSamples : 1;
        for (int k = 0; k < n; ++k) {
            const LightSample ls = lightSample(light, s.position, quality, x, y, sample, shutterStep, k);
            if (ls.skip) continue;
            const glm::vec3& L = ls.L;
            const float NL = std::max(glm::dot(N, L), 0.0f);
            // Surfaces facing away and samples without light are dropped here, before the costly
            // shadow ray.
            if (NL <= 0.0f || ls.intensity == 0.0f) continue;
            const float T = light.castShadow && s.instance->receiveShadow
                                ? shadowVisibility(view, quality, s, L, ls.d, light.kind == 0)
                                : 1.0f;
            glm::vec3 contribution;
            if (pbr) {
                contribution = brdf.direct(N, V, L) * light.linearColor;
            } else {
                // Only key lights go through the toon ramp; others keep the plain cosine, even in
                // the toon integrator.
                const glm::vec3 R = toon && light.key ? rampValue(m, NL) : glm::vec3(NL);
                const glm::vec3 LV = L + V;
                // With the light straight behind the surface as seen by the viewer, `L` and `V`
                // cancel and their sum cannot be normalised.
                const float specular = glm::dot(LV, LV) < 1e-10f
                                       ? 0.0f
                                       : m.specularStrength *
                                             std::pow(std::max(glm::dot(N, glm::normalize(LV)), 0.0f), m.specularExponent);
                const float NV = glm::dot(N, V);
                // The rim is strongest where the view grazes the surface; a normal facing away
                // counts as fully grazing. The factor `NL` keeps it on the lit side.
                const float rim = toon ? m.rimStrength * std::pow(NV > 0.0f ? 1.0f - NV : 1.0f, m.rimExponent) * NL : 0.0f;
                contribution = (a * R + specular + rim) * light.linearColor;
            }
            // Dividing by the sample count makes a rectangle light's samples an average, so more
            // samples do not brighten it.
            amb += contribution * (ls.intensity * T / static_cast<float>(n));
        }
    }
    return amb + e;
}

}  // namespace vr

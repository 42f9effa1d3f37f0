/*
 * Turns the `quality` object of a job into settings through the JSON library's checked access, so
 * that a missing member throws and no default takes its place.
 */
#include "engine/render/render_settings.h"

#include "core/float_cast.h"

namespace vr {

QualitySettings qualitySettings(const nlohmann::json& job) {
    const auto& quality = job.at("quality");
    QualitySettings settings;
    const auto& version = quality.at("integratorVersion");
    // Two version strings select an integrator of their own; any other value, an unknown one
    // included, ends up as standard.
    settings.integrator = version == "toon-direct-v1.2" ? Integrator::toon
                          : version == "pbr-direct-v1"  ? Integrator::pbr
                                                        : Integrator::standard;
    settings.spp = quality.at("spp").get<int>();
    settings.lightSamples = quality.at("lightSamples").get<int>();
    settings.seed = quality.at("seed").get<std::uint32_t>();
    settings.filterKind = filterKind(quality.at("filter").at("kind").get_ref<const std::string&>());
    settings.filterRadius = jsonFloat(quality.at("filter").at("radius"));
    settings.maxLayers = quality.at("maxLayers").get<int>();
    settings.transmittanceCutoff = jsonFloat(quality.at("transmittanceCutoff"));
    return settings;
}

}  // namespace vr

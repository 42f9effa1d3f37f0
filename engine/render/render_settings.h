/*
 * Carries a job's quality choices as plain values, so that the code that traces and shades never
 * touches JSON.
 */
#pragma once

#include "core/filter.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace vr {

enum class Integrator { toon, pbr, standard };

// The job's quality members, read once per pass.
struct QualitySettings {
    Integrator integrator = Integrator::standard;
    int spp = 1;
    int lightSamples = 1;
    std::uint32_t seed = 0;
    FilterKind filterKind = FilterKind::tent;
    float filterRadius = 1.0f;
    int maxLayers = 1;
    // Camera and shadow rays stop once their transmittance is at or below this value.
    float transmittanceCutoff = 0.0f;
};

QualitySettings qualitySettings(const nlohmann::json& job);

}  // namespace vr

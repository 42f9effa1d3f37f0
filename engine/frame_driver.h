#pragma once

#include "core/control.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace vr {

// Renders one job into `output`: checks, lease, engine, resume, then every
// frame's shutter samples, files, checkpoint and events. Returns when the job
// completes, pauses or is cancelled; throws on any failure. `toon` enables
// the outline pass.
void renderDirect(const std::filesystem::path& package, const std::filesystem::path& output,
                  const nlohmann::json& scene, const nlohmann::json& job, const nlohmann::json& request,
                  Control& control, EventSink emit, bool toon);

}  // namespace vr

#pragma once

#include "core/json_io.h"
#include "support/process.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace vr::test {

// Runs the built `inspect` on a package under bounds no input may pass.
inline ProcessResult runInspect(const std::filesystem::path& package) {
    return runProcess(VANTREL_RENDER, {"inspect", package.string()}, {}, ProcessLimits{60, 4096});
}

// Writes the scene as the package's "scene.json".
inline void writeScene(const std::filesystem::path& package, const nlohmann::json& scene) {
    atomicWrite(package / "scene.json", scene.dump());
}

}  // namespace vr::test

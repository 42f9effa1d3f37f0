#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>

namespace vr {

// What importing the package finds, without rendering: an engine for the
// package and `scene` (as read from "scene.json", not yet checked) evaluated
// once at the start of the timeline. Every vr::Error of the import becomes a
// failed "ImportReport"; other exceptions reach the caller.
nlohmann::json inspect(const std::filesystem::path& package, const nlohmann::json& scene);

}  // namespace vr

#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string_view>

namespace vr {

// The manifest in a generation file when it loads, conforms to "Manifest" and
// its content hash holds; otherwise throws.
nlohmann::json loadGeneration(const std::filesystem::path& file);

// What a generation must match to be resumed: this job, scene and layer
// request, and this build.
struct ResumeInputs {
    const nlohmann::json& scene;
    const nlohmann::json& job;
    nlohmann::json normalizedJobHash;
    nlohmann::json integrationRequestHash;  // null without a request
};

ResumeInputs resumeInputs(const nlohmann::json& scene, const nlohmann::json& job, const nlohmann::json& request);

// The manifest in `file` when it can be resumed; otherwise throws the first
// reason it cannot.
nlohmann::json resumableManifest(const std::filesystem::path& file, const ResumeInputs& inputs);

// Whether no 4-byte little-endian word of `bytes` has all eight exponent
// bits of a single-precision float set (an infinity or NaN).
bool allFloatsFinite(std::string_view bytes);

}  // namespace vr

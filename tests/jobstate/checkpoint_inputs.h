#pragma once

#include "support/snapshot.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace vr::test {

// Inputs of checkpoints as a render passes them, and the frame files they list.

inline constexpr const char* fixedTime = "2026-03-01T09:05:07Z";

// A layer request ("Layer3DRequest") to render output frame 0 of `job`.
nlohmann::json layerRequest(const nlohmann::json& scene, const nlohmann::json& job);

// An import report ("ImportReport") with one mapping and one warning.
nlohmann::json importReport();

// Writes output frame `outputIndex` of `job` into `dir` as a float file of
// width x height x 16 bytes (or a small "png" file) and returns its
// "CompletedFrame" record.
nlohmann::json writeFrame(const std::filesystem::path& dir, const nlohmann::json& job, std::uint64_t outputIndex,
                          const std::string& format = "rgba32f");

// A checkpoint with fixed times, so records built in one test compare equal.
nlohmann::json manifestFor(const nlohmann::json& scene, const nlohmann::json& job, const nlohmann::json& frames,
                           std::uint64_t generation, const nlohmann::json& request = nullptr);

// The record with its contentHash recomputed after a change.
nlohmann::json resealed(nlohmann::json manifest);

}  // namespace vr::test

#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace vr {

// `checkpoint` with its `updatedAt` given instead of read from the clock, so
// that tests can build records that differ only in time without waiting.
nlohmann::json checkpoint(const nlohmann::json& scene, const nlohmann::json& job, const nlohmann::json& request,
                          const nlohmann::json& importReport, const nlohmann::json& completedFrames,
                          std::uint64_t generation, const std::string& previousManifestHash,
                          std::int32_t resolvedThreads, const std::string& state, const std::string& createdAt,
                          const std::string& updatedAt);

}  // namespace vr

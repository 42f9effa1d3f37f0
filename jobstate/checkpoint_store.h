#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>

namespace vr {

// Checkpoints live in the output directory as generation files
// "job.g<number>.json" (at least 12 digits), a pointer "job.json" naming the
// newest, and quarantined generations renamed to "<name>.corrupt".

// One more than the largest generation number in `dir`, 0 when there is none.
std::uint64_t nextGeneration(const std::filesystem::path& dir);

// Stores a manifest built by `checkpoint` as a new generation, reads it back,
// rewrites the pointer and prunes: the two newest valid generations of the
// job stay, files that fail verification are quarantined.
void writeCheckpoint(const std::filesystem::path& dir, const nlohmann::json& manifest);

// The newest generation that this scene, job, layer request (null without
// one) and build can resume, with every frame it lists intact; null when none
// can. Changes nothing on disk.
nlohmann::json readCheckpoint(const std::filesystem::path& dir, const nlohmann::json& scene,
                              const nlohmann::json& job, const nlohmann::json& request);

}  // namespace vr

#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace vr {

// The checkpoints of one render: each is the next generation, names the one
// before it by its content hash and carries the frames finished so far.
struct CheckpointChain {
    const std::filesystem::path& output;
    const nlohmann::json& scene;
    const nlohmann::json& job;
    const nlohmann::json& request;       // null without a layer request
    const nlohmann::json& importReport;  // the engine's, as it grows
    int threads = 1;
    nlohmann::json completedFrames = nlohmann::json::array();  // float frames only
    std::uint64_t generation = 0;
    std::string previousHash = {};  // empty before the first checkpoint of the job
    std::string createdAt = {};

    // Writes a checkpoint in `state`; generation and hash move on only once
    // it is stored.
    void save(const std::string& state);

    // Replaces whatever `completedFrames` holds for the record's output index.
    void record(const nlohmann::json& floatRecord);
};

}  // namespace vr

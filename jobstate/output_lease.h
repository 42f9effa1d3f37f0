#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>

namespace vr {

// Holds an output directory for one render: an exclusive lock on
// ".render.lock" for the lease's lifetime, and the directory's owner record
// ".owner.json", written by the first render and checked by every later one.
class OutputLease {
public:
    OutputLease(const std::filesystem::path& output, const nlohmann::json& scene, const nlohmann::json& job);
    ~OutputLease();
    OutputLease(const OutputLease&) = delete;
    OutputLease& operator=(const OutputLease&) = delete;

private:
    int fd_ = -1;
};

}  // namespace vr

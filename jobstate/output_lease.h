#pragma once

#include "jobstate/descriptor.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace vr {

// Holds an output directory for one render: exclusive locks on the directory
// itself and on its ".render.lock" for the lease's lifetime, and the
// directory's owner record ".owner.json", written by the first render and
// checked by every later one.
class OutputLease {
public:
    OutputLease(const std::filesystem::path& output, const nlohmann::json& scene, const nlohmann::json& job);
    OutputLease(const OutputLease&) = delete;
    OutputLease& operator=(const OutputLease&) = delete;

private:
    Descriptor directory_;
    Descriptor lockFile_;
};

}  // namespace vr

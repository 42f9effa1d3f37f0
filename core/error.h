#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace vr {

// The one exception type of the renderer. `what()` is the message.
class Error : public std::runtime_error {
public:
    Error(std::string code, std::string message, std::string sourcePointer = {}, bool recoverable = false);

    // The contract's "Error" record; empty pointer and job id become null.
    nlohmann::json json(const std::string& jobId) const;

    std::string code;
    std::string sourcePointer;
    bool recoverable;
};

}  // namespace vr

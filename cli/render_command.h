#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vr {

// The render command's event sink: one canonical {"kind","payload"} line on
// standard output per event, flushed at once.
void printRenderEvent(const std::string& kind, const nlohmann::json& payload);

// render PACKAGE JOB OUTPUT [REQUEST]: `args` holds the whole command line
// after the program name; returns the exit code of a render that returned.
int renderCommand(const std::vector<std::string>& args);

}  // namespace vr

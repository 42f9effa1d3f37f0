#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace framereel {

// What one run encodes, as given on the command line.
struct VideoJob {
    std::filesystem::path frameDirectory;
    std::filesystem::path output;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int32_t fps = 0;
    std::int64_t frameCount = 0;
};

// Reads the full argument list (program name first). Empty when the count is
// wrong, a number does not parse or a value is out of range.
std::optional<VideoJob> parseArguments(const std::vector<std::string>& args);

}  // namespace framereel

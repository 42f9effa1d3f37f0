#pragma once

#include <filesystem>
#include <string>

namespace framereel {

// A file's name in curly quotes, as messages to the user show it.
inline std::string quotedName(const std::filesystem::path& path) {
    return "\u201c" + path.filename().string() + "\u201d";
}

}  // namespace framereel

#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace vr::test {

// Every entry of `dir` (not below it) by name: its type and its bytes, or a
// link's target, so that two snapshots differ when anything was changed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

}  // namespace vr::test

#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vr::test {

// Every entry of `dir` (not below it) by name: its type and its bytes, or a
// link's target, so that two snapshots differ when anything was changed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

// The names of the entries of `dir` (not below it) that start with `prefix`, sorted.
std::vector<std::string> sortedNames(const std::filesystem::path& dir, const std::string& prefix = {});

}  // namespace vr::test

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vr {

// The digits of a generation file name: "job.g", one or more decimal digits,
// ".json", the whole name; nothing otherwise.
std::optional<std::string_view> generationDigits(std::string_view name);

// The file name of a generation: at least 12 digits, zero-padded.
std::string generationFileName(std::uint64_t generation);

// The generation files of `dir` (regular files, or links to them), newest
// first by number, equal numbers by name. Fails only when `dir` cannot be listed.
std::vector<std::filesystem::path> generations(const std::filesystem::path& dir);

}  // namespace vr

#pragma once

#include "core/input_file.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace vr {

// A package-relative path as a file under `root`; refuses every path that
// could leave the root or pass through a symbolic link below it.
std::filesystem::path resolve(const std::filesystem::path& root, const std::string& relative);

// Reads the file an asset reference (`path`, `byteLength`, `sha256`) names
// and returns its bytes once their size and digest match the reference, so
// callers use exactly the bytes that were checked.
Bytes verifyAsset(const std::filesystem::path& root, const nlohmann::json& asset);

}  // namespace vr

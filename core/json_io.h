#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vr {

using Json = nlohmann::json;

// The deepest nesting of arrays and objects a document may have; deeper
// input would exhaust the stack in later recursive copies and comparisons.
inline constexpr int maxJsonDepth = 512;

// Whole content of a regular file as bytes; anything else fails at once
// with "Cannot open <file name>" (a FIFO or device never blocks).
std::string read(const std::filesystem::path& path);

// Any JSON text without repeated keys in one object, nothing after the value.
Json parse(std::string_view text);

Json load(const std::filesystem::path& path);

// Replaces the file so that readers see the old or the new bytes in full.
void atomicWrite(const std::filesystem::path& path, const std::string& bytes);
// The same for a file made of parts, so large parts need not be joined first.
void atomicWrite(const std::filesystem::path& path, std::initializer_list<std::string_view> parts);
// The same for the file `name` in the open directory `directory`: the write
// and the rename stay in that directory whatever links its path may meet.
void atomicWriteAt(int directory, const std::string& name, std::initializer_list<std::string_view> parts);

}  // namespace vr

#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace vr {

// RFC 8785 canonical text: ECMAScript numbers, keys in UTF-16 order, no blanks.
std::string jcs(const nlohmann::json& value);

// Lowercase hex SHA-256 of any bytes.
std::string sha(std::string_view bytes);

// SHA-256 of the canonical text: the content identity of a document.
std::string hash(const nlohmann::json& value);

}  // namespace vr

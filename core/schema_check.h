#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace vr {

// Checks `value` against one schema node of the contract's keyword subset;
// "$ref" names a definition of `schemas`. `pointer` locates the value in its
// document. The first mismatch throws "SCHEMA_INVALID", "Schema mismatch at "
// + its pointer; a pattern outside the contract's five throws
// "CONTRACT_CONFLICT", "Unsupported schema regex".
void check(const nlohmann::json& node, const nlohmann::json& value, std::string pointer);

}  // namespace vr

#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The contract's JSON Schema as compact, NUL-terminated UTF-8 text, exported
// under an unmangled name so that it can be read out of the program.
extern "C" const char* const VANTREL_SCHEMAS;

namespace vr {

// The schema text parsed before main: one member "$defs" holding every
// definition by name. Read-only; nothing validates during static start-up.
extern const nlohmann::json schemas;

// Checks a value against the named definition (one of the 95; any other
// name is a programming error). The first mismatch throws "SCHEMA_INVALID",
// "Schema mismatch at " + the JSON Pointer of the failing place.
void validate(const std::string& name, const nlohmann::json& value);

}  // namespace vr

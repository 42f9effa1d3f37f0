#include "core/schema.h"

#include "core/contract_text.h"
#include "core/schema_check.h"

// Constant-initialised, so the parse below may run before or after any other
// unit's start-up code.
constinit const char* const VANTREL_SCHEMAS = vr::contractText;

namespace vr {

// A plain parse: the text is fixed at build time, and a failure here ends the
// program before main.
const nlohmann::json schemas = nlohmann::json::parse(VANTREL_SCHEMAS);

void validate(const std::string& name, const nlohmann::json& value) {
    check(schemas.at("$defs").at(name), value, "");
}

}  // namespace vr

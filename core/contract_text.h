#pragma once

namespace vr {

// The compact, NUL-terminated text of core/schema/contract.json, generated
// at build time; read only through VANTREL_SCHEMAS.
extern const char contractText[];

}  // namespace vr

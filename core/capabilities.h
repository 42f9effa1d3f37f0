#pragma once

#include <nlohmann/json.hpp>

namespace vr {

// The renderer's fixed self-description, the contract's "Capabilities" record.
nlohmann::json capabilities();

}  // namespace vr

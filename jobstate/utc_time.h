#pragma once

#include <string>

namespace vr {

// The current UTC time as "%Y-%m-%dT%H:%M:%SZ", whole seconds. Safe to call
// from several threads at once.
std::string utcNow();

}  // namespace vr

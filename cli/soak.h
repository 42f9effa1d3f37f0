#pragma once

#include "core/control.h"

#include <filesystem>
#include <string>

namespace vr {

// The soak test's event sink: nothing of its renders reaches standard output.
void discardEvent(const std::string& kind, const nlohmann::json& payload);

// SECONDS of the soak command, read as std::stod reads it: leading blanks
// skipped, the rest ignored. No number, or one beyond double range, throws
// the standard exception; "nan" and "inf" are left to the duration check.
double soakSeconds(const std::string& text);

// Renders the job again and again into OUTPUT for `seconds` and judges the
// process's resident memory. Returns 0 when the test passed, 1 when it
// completed without passing; throws the first failure.
int soak(const std::filesystem::path& package, const std::filesystem::path& job, const std::filesystem::path& output,
         double seconds);

}  // namespace vr

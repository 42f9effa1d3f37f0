#pragma once

#include "jobstate/manifest.h"

#include <string_view>

namespace vr {

// `checkpoint` with its `updatedAt` given instead of read from the clock, so
// that tests can build records that differ only in time without waiting.
nlohmann::json checkpoint(const CheckpointInputs& inputs, std::string_view updatedAt);

}  // namespace vr

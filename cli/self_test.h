#pragma once

namespace vr {

// Checks the sampler, canonical-text and digest vectors; throws
// "CONTRACT_CONFLICT" naming the first vector that fails.
void selfTest();

}  // namespace vr

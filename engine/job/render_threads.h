#pragma once

namespace vr {

// The most threads a render uses (and a checkpoint records).
inline constexpr int maxRenderThreads = 1024;

// The job's `threads`, or for 0 the machine's hardware threads less two (1
// below 4 hardware threads, also when the machine reports none), at most
// `maxRenderThreads`.
int resolveThreads(int jobThreads, unsigned hardwareThreads);

}  // namespace vr

#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>

namespace vr {

// One memory sample, taken after a soak cycle.
struct SoakSample {
    std::uint64_t cycle = 0;
    std::uint64_t residentBytes = 0;  // 0: the query failed
    double seconds = 0;               // since the test's start, monotonic
};

// Everything the judge needs from the samples so far, in constant space: no
// list of samples is kept, however long the test runs.
struct SoakState {
    std::uint64_t cycles = 0;
    std::uint64_t residentBytes = 0;  // of the last sample
    double elapsedSeconds = 0;
    std::uint64_t peakResidentBytes = 0;
    std::uint64_t baselineBytes = 0;  // 0: no baseline yet
    std::uint64_t counted = 0;
    double sumT = 0, sumR = 0, sumTR = 0, sumTT = 0;
    bool failedSample = false;
};

// Samples are counted once the process is warm: 60 seconds and 100 cycles in.
inline constexpr double soakWarmupSeconds = 60;
inline constexpr std::uint64_t soakWarmupCycles = 100;

// Adds one sample. A failed sample (resident size 0) enters neither the peak
// nor the baseline nor the fit, but the run can no longer pass: its figures
// would rest on a measurement that broke.
void recordSoakSample(SoakState& state, const SoakSample& sample);

double soakSlopeBytesPerSecond(const SoakState& state);
std::uint64_t soakGrowthBytes(const SoakState& state);
bool soakComplete(const SoakState& state, double targetSeconds);
bool soakPassed(const SoakState& state, double targetSeconds);

// The fourteen-member summary record written to "summary.json".
nlohmann::json soakSummary(const SoakState& state, double targetSeconds);

}  // namespace vr

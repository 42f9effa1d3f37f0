/*
 * Judges memory growth from running sums instead of stored samples, so the judge's own state stays
 * the same size however long the test runs. `recordSoakSample` is the only writer of `SoakState`;
 * the other functions derive their answers from it. A `baselineBytes` of 0 means that no sample
 * has counted yet, and without a baseline the test cannot pass.
 */
#include "cli/soak_judge.h"

#include "core/build_identity.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace vr {
namespace {

constexpr double maxSlopeBytesPerMinute = 1048576;           // 1 MiB a minute
constexpr std::uint64_t minGrowthAllowanceBytes = 67108864;  // 64 MiB

// The machine this process runs on, as "sysname-machine" ("Linux-x86_64").
std::string platformName() {
    utsname name{};
    if (::uname(&name) != 0) return "unknown";
    return std::string(name.sysname) + "-" + name.machine;
}

}  // namespace

void recordSoakSample(SoakState& state, const SoakSample& sample) {
    state.cycles = sample.cycle;
    state.residentBytes = sample.residentBytes;
    state.elapsedSeconds = sample.seconds;
    // 0 is how a failed reading arrives. The mark is never cleared, so one such sample fails the
    // whole test.
    if (sample.residentBytes == 0) {
        state.failedSample = true;
        return;
    }
    state.peakResidentBytes = std::max(state.peakResidentBytes, sample.residentBytes);
    // Both warm-up limits must be reached before a sample counts; the peak above includes the
    // earlier ones.
    if (sample.seconds < soakWarmupSeconds || sample.cycle < soakWarmupCycles) return;
    if (state.baselineBytes == 0) state.baselineBytes = sample.residentBytes;
    const double t = sample.seconds;
    const double r = static_cast<double>(sample.residentBytes);
    state.counted += 1;
    state.sumT += t;
    state.sumR += r;
    state.sumTR += t * r;
    state.sumTT += t * t;
}

// Least-squares slope of memory over time. Samples of 100 bytes at 0 s and 200 bytes at 10 s give
// (2*2000 - 300*10) / (2*100 - 10*10) = 10 bytes per second.
double soakSlopeBytesPerSecond(const SoakState& state) {
    if (state.counted < 2) return 0;
    const double k = static_cast<double>(state.counted);
    // The lower bound avoids a division by zero when all counted times are equal.
    const double denominator = std::max(k * state.sumTT - state.sumT * state.sumT, 1e-9);
    return (k * state.sumTR - state.sumR * state.sumT) / denominator;
}

std::uint64_t soakGrowthBytes(const SoakState& state) {
    // Memory below the baseline counts as no growth; the unsigned subtraction would wrap around.
    if (state.baselineBytes == 0 || state.residentBytes < state.baselineBytes) return 0;
    return state.residentBytes - state.baselineBytes;
}

bool soakComplete(const SoakState& state, double targetSeconds) {
    return targetSeconds <= state.elapsedSeconds;
}

bool soakPassed(const SoakState& state, double targetSeconds) {
    if (!soakComplete(state, targetSeconds) || state.baselineBytes == 0 || state.failedSample) return false;
    // A tenth of the baseline, but at least 64 MiB: a baseline of 1000 MiB allows 100 MiB, one of
    // 200 MiB allows 64 MiB.
    const std::uint64_t allowance = std::max(state.baselineBytes / 10, minGrowthAllowanceBytes);
    return soakSlopeBytesPerSecond(state) * 60 < maxSlopeBytesPerMinute && soakGrowthBytes(state) <= allowance;
}

nlohmann::json soakSummary(const SoakState& state, double targetSeconds) {
    const bool warm = state.baselineBytes != 0;
    return {
        {"schemaVersion", "0.6.0"},
        {"engineBuildHash", std::string(engineBuildHash)},
        {"platform", platformName()},
        {"cycles", state.cycles},
        {"elapsedSeconds", state.elapsedSeconds},
        {"targetSeconds", targetSeconds},
        {"residentBytes", state.residentBytes},
        {"peakResidentBytes", state.peakResidentBytes},
        {"steadyBaselineBytes", warm ? nlohmann::json(state.baselineBytes) : nlohmann::json(nullptr)},
        {"steadyGrowthBytes", soakGrowthBytes(state)},
        {"slopeBytesPerMinute", soakSlopeBytesPerSecond(state) * 60},
        {"warmupComplete", warm},
        {"complete", soakComplete(state, targetSeconds)},
        {"passed", soakPassed(state, targetSeconds)},
    };
}

}  // namespace vr

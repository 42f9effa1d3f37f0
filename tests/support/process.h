#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vr::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    bool timedOut = false;  // killed at the time limit
    std::string out;
    std::string err;
};

// Bounds for a program that must stand up to hostile input. Zero means none.
struct ProcessLimits {
    int seconds = 0;             // wall-clock time before the process is killed
    std::uint64_t memoryMb = 0;  // address space (release), resident memory under ASan, none under TSan
    // Largest file the process may write (RLIMIT_FSIZE). SIGXFSZ starts at its
    // default action, so only the program's own handling keeps it alive.
    std::uint64_t fileSizeBytes = 0;
};

// Runs a program with arguments (no shell), feeding `input` on its standard
// input, and collects both output streams until it exits.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = {}, const ProcessLimits& limits = {});

}  // namespace vr::test

#pragma once

#include <string>
#include <vector>

namespace vr::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with arguments (no shell), feeding `input` on its standard
// input, and collects both output streams until it exits.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = {});

}  // namespace vr::test

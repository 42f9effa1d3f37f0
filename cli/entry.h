#pragma once

#include <string>
#include <vector>

namespace vr {

// Runs one command line (the words after the program name) and returns the
// process exit code; every failure is reported here as one error line.
int runProgram(const std::vector<std::string>& args);

}  // namespace vr

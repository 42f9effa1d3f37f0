/*
 * Starts framereel for the tests and returns its exit code and output. framereelArgs puts valid
 * arguments in order; tests of malformed lists pass their own strings straight to runFramereel.
 */
#pragma once

#include "support/process.h"

#include <string>
#include <vector>

namespace framereel::test {

inline vr::test::ProcessResult runFramereel(const std::vector<std::string>& args) {
    return vr::test::runProcess(FRAMEREEL, args);
}

// framereel's arguments after the program name.
inline std::vector<std::string> framereelArgs(const std::string& frames, const std::string& output, int width, int height,
                                              int fps, int count) {
    return {frames, output, std::to_string(width), std::to_string(height), std::to_string(fps), std::to_string(count)};
}

}  // namespace framereel::test

/*
 * Runs the command-line tool through a shell, collects its text, and pulls the decibel figure out
 * of that text with a regular expression.
 */
#include "basisu_tool.h"

#include <cstdio>
#include <regex>
#include <sys/wait.h>

namespace vr::test {

int runBasisu(const TempDir& dir, const std::string& arguments, std::string& output) {
    // The shell joins stderr to stdout, so error messages also reach `output`, which callers print
    // on failure.
    const std::string command = "cd '" + dir.path().string() + "' && '" BASISU "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    output.clear();
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    return WEXITSTATUS(pclose(pipe));
}

double reportedPsnr(const std::string& output, const std::string& channels) {
    const std::regex pattern("\\.basis " + channels + " Avg:.*PSNR: *([0-9.]+) dB");
    std::smatch match;
    if (!std::regex_search(output, match, pattern)) return -1;
    return std::stod(match[1]);
}

}  // namespace vr::test

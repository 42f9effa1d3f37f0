#include "cli/entry.h"

#include <csignal>

int main(int argc, char** argv) {
    // A write past the file-size limit must fail with EFBIG and be reported
    // like any failed write, not end the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    return vr::runProgram(std::vector<std::string>(argv + 1, argv + argc));
}

#include "framereel/encode.h"

#include <csignal>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    // A write past the file-size limit must fail with EFBIG and be reported
    // like any failed write, not end the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        framereel::encode(std::vector<std::string>(argv, argv + argc));
        return 0;
    } catch (const framereel::EncodeFailure& failure) {
        std::cerr << failure.message + '\n' << std::flush;
        return 1;
    } catch (const std::exception& unexpected) {
        // Out of memory or threads, say: still one line and exit code 1.
        std::cerr << std::string(unexpected.what()) + '\n' << std::flush;
        return 1;
    }
}

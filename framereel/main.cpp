#include "framereel/encode.h"

#include <iostream>

int main(int argc, char** argv) {
    try {
        framereel::encode(std::vector<std::string>(argv, argv + argc));
        return 0;
    } catch (const framereel::EncodeFailure& failure) {
        std::cerr << failure.message + '\n' << std::flush;
        return 1;
    }
}

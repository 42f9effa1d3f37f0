/*
 * Hands the words after the program name to `runProgram` and exits with its result.
 */
#include "cli/entry.h"

int main(int argc, char** argv) {
    return vr::runProgram(std::vector<std::string>(argv + 1, argv + argc));
}

#pragma once

#include "core/file_step.h"

#include <functional>
#include <utility>

namespace vr::test {

// Puts every file step of the atomic writes under a test's decision while the
// gate exists, on whichever thread the write runs: `decide` may block, and
// returns whether the step goes ahead. Make it before any thread that writes.
class FileStepGate {
public:
    explicit FileStepGate(std::function<bool(FileStep)> decide) : decide_(std::move(decide)) {
        current() = &decide_;
        fileStepHook = [](FileStep step) { return (*current())(step); };
    }
    ~FileStepGate() {
        fileStepHook = nullptr;
        current() = nullptr;
    }
    FileStepGate(const FileStepGate&) = delete;
    FileStepGate& operator=(const FileStepGate&) = delete;

private:
    static std::function<bool(FileStep)>*& current() {
        static std::function<bool(FileStep)>* decide = nullptr;
        return decide;
    }
    std::function<bool(FileStep)> decide_;
};

}  // namespace vr::test

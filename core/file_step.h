#pragma once

namespace vr {

// The file-system changes that writing a checkpoint makes (its atomic writes
// included). A test installs a hook to stop the process at any one of them,
// or to make it fail as if the system had refused it; nothing else sets it.
enum class FileStep { temporaryWrite, rename, remove, quarantine };

using FileStepHook = bool (*)(FileStep step);  // false: the step fails

inline FileStepHook fileStepHook = nullptr;

inline bool fileStepAllowed(FileStep step) {
    return fileStepHook == nullptr || fileStepHook(step);
}

}  // namespace vr

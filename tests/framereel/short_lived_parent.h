#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace framereel::test {

struct OrphanResult {
    bool triggered = false;  // framereel opened the trigger file before ending
    int exitCode = -1;       // -1 when it did not exit normally
    std::string err;
};

// Runs framereel with `args` as the child of an intermediate process, which
// is killed as soon as framereel opens the file `trigger` in `frameDirectory`.
// This test process adopts framereel then (it becomes a subreaper), so it can
// still collect framereel's exit code and standard error.
OrphanResult runWhileParentLeaves(const std::vector<std::string>& args, const std::filesystem::path& frameDirectory,
                                  const std::string& trigger);

}  // namespace framereel::test

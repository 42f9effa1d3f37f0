/*
 * Describes a directory's direct entries as plain values that tests can compare: snapshot() maps
 * each name to its kind and content, and sortedNames() lists names by prefix.
 */
#include "support/snapshot.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vr::test {

std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        // The link itself is examined, not its target, so a dangling link is recorded too.
        const fs::file_status status = entry.symlink_status();
        std::string description;
        if (fs::is_symlink(status)) {
            description = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(status)) {
            std::ifstream file(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << file.rdbuf();
            // The leading word keeps kinds apart: a file holding "link to x" becomes "file link to
            // x".
            description = "file " + bytes.str();
        } else {
            // A subdirectory is recorded by type alone, so changes inside it do not show.
            description = "other " + std::to_string(static_cast<int>(status.type()));
        }
        entries[entry.path().filename().string()] = description;
    }
    return entries;
}

std::vector<std::string> sortedNames(const std::filesystem::path& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) names.push_back(std::move(name));
    }
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vr::test

#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace vr::test {

// What shows that a file was left alone: its inode and modification time.
struct FileIdentity {
    ino_t inode = 0;
    long seconds = 0;
    long nanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` itself (a link is not followed); all
// zeros when there is none.
inline FileIdentity identity(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return {};
    return {status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

}  // namespace vr::test

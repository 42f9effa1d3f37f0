/*
 * Replaces a file so that readers see either the old content or the complete new one. The parts go
 * in order to a sibling with ".tmp" appended, which is then renamed over the target. A write,
 * close or rename that fails removes the temporary and throws IO_ERROR.
 */
#include "core/error.h"
#include "core/file_step.h"
#include "core/json_io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vr {
namespace {

// A write may take only part of the bytes, so the rest is offered again; empty input succeeds
// without a write.
bool writeAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// lstat does not follow links, so a link to a directory does not count as one.
bool isDirectory(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

void atomicWrite(const std::filesystem::path& path, const std::string& bytes) {
    atomicWrite(path, {std::string_view(bytes)});
}

void atomicWrite(const std::filesystem::path& path, std::initializer_list<std::string_view> parts) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());

    std::filesystem::path temporary = path;
    temporary += ".tmp";
    // A stale temporary, or a link planted in its place, must not redirect the write.
    if (!isDirectory(temporary)) ::unlink(temporary.c_str());
    // With O_EXCL the open fails if the name is still taken, for example by a directory. A step
    // that is not allowed takes the same error path.
    int fd = fileStepAllowed(FileStep::temporaryWrite)
                 ? ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)
                 : -1;
    if (fd < 0) throw Error("IO_ERROR", "Output write failed");
    bool written = true;
    for (std::string_view part : parts) written = written && writeAll(fd, part);
    // close can report a delayed write error, so its result counts before the rename.
    bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temporary.c_str());
        throw Error("IO_ERROR", "Output write failed");
    }

    if (fileStepAllowed(FileStep::rename)) {
        if (std::rename(temporary.c_str(), path.c_str()) == 0) return;
        // Only an (empty) directory in the way is removed; any other failure
        // keeps the old file intact.
        if (isDirectory(path)) {
            // remove throws on a directory that is not empty, so its contents are never deleted.
            std::filesystem::remove(path);
            if (std::rename(temporary.c_str(), path.c_str()) == 0) return;
        }
    }
    ::unlink(temporary.c_str());
    throw Error("IO_ERROR", "Atomic rename failed");
}

}  // namespace vr

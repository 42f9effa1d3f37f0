#include "core/error.h"
#include "core/file_step.h"
#include "core/json_io.h"

#include <cerrno>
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

bool isDirectory(int directory, const std::string& name) {
    struct stat status {};
    return ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

// `name` is taken relative to `directory`; with AT_FDCWD it may be any path.
void writeReplacing(int directory, const std::string& name, std::initializer_list<std::string_view> parts) {
    const std::string temporary = name + ".tmp";
    // A stale temporary, or a link planted in its place, must not redirect the write.
    if (!isDirectory(directory, temporary)) ::unlinkat(directory, temporary.c_str(), 0);
    int fd = fileStepAllowed(FileStep::temporaryWrite)
                 ? ::openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)
                 : -1;
    if (fd < 0) throw Error("IO_ERROR", "Output write failed");
    bool written = true;
    for (std::string_view part : parts) written = written && writeAll(fd, part);
    bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlinkat(directory, temporary.c_str(), 0);
        throw Error("IO_ERROR", "Output write failed");
    }

    if (fileStepAllowed(FileStep::rename)) {
        if (::renameat(directory, temporary.c_str(), directory, name.c_str()) == 0) return;
        // Only an empty directory in the way is removed; any other failure
        // keeps the old file intact and removes the temporary.
        if (isDirectory(directory, name) && ::unlinkat(directory, name.c_str(), AT_REMOVEDIR) == 0 &&
            ::renameat(directory, temporary.c_str(), directory, name.c_str()) == 0)
            return;
    }
    ::unlinkat(directory, temporary.c_str(), 0);
    throw Error("IO_ERROR", "Atomic rename failed");
}

}  // namespace

void atomicWrite(const std::filesystem::path& path, const std::string& bytes) {
    atomicWrite(path, {std::string_view(bytes)});
}

void atomicWrite(const std::filesystem::path& path, std::initializer_list<std::string_view> parts) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    writeReplacing(AT_FDCWD, path.string(), parts);
}

void atomicWriteAt(int directory, const std::string& name, std::initializer_list<std::string_view> parts) {
    writeReplacing(directory, name, parts);
}

}  // namespace vr

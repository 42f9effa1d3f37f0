/*
 * Moves whole files between disk and memory through POSIX calls, turning failures into result
 * codes. Replacement goes through a uniquely named temporary in the target's directory, which is
 * closed and then renamed, so the target holds either its old content or the new. A small owner
 * closes descriptors on early returns, and an atomic counter keeps the names of concurrent writers
 * apart.
 */
#include "texcodec/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "texcodec/texcodec.h"

namespace vr::texcodec {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the result.
    bool close() {
        // fd_ is cleared first so that the destructor won't close the same number again, which may
        // by then belong to another file.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // Zero progress on a non-empty buffer counts as failure, since retrying could loop
        // forever.
        if (written <= 0) return false;
        bytes = bytes.subspan(size_t(written));
    }
    return true;
}

std::atomic<unsigned> temporaryCounter{0};

}  // namespace

int readRegularFile(const char* path, std::vector<uint8_t>& out) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    FileDescriptor file(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return TEXCODEC_FILE_OPEN_FAILED;
    struct stat info;
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return TEXCODEC_FILE_OPEN_FAILED;
    // The size is a snapshot: bytes appended later are not read, and an empty file succeeds with
    // an empty vector.
    out.resize(size_t(info.st_size));
    size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = ::read(file.get(), out.data() + filled, out.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return TEXCODEC_FILE_READ_ERROR;
        if (got == 0) break;  // the file shrank while being read
        filled += size_t(got);
    }
    out.resize(filled);
    return TEXCODEC_SUCCESS;
}

int replaceFile(const char* path, std::span<const uint8_t> bytes) {
    // O_EXCL: never write into a file that someone else created.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = std::string(path) + ".tmp-" + std::to_string(::getpid()) + "-" +
                    std::to_string(temporaryCounter.fetch_add(1));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try; other errors would just repeat.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return TEXCODEC_FILE_OPEN_FAILED;
    FileDescriptor file(fd);
    // The order matters: close can report a delayed write error, so the rename waits for its
    // result.
    const bool complete = writeAll(file.get(), bytes) && file.close() && ::rename(temporary.c_str(), path) == 0;
    if (!complete) {
        ::unlink(temporary.c_str());
        return TEXCODEC_FILE_WRITE_ERROR;
    }
    return TEXCODEC_SUCCESS;
}

}  // namespace vr::texcodec

/*
 * Opens a file once and keeps the descriptor, so the type check, the size and the bytes all come
 * from the same open file.
 */
#include "core/input_file.h"

#include "core/error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vr {

InputFile::InputFile(const std::filesystem::path& path) : name_(path.filename().string()) {
    auto cannotOpen = [&] { return Error("IO_ERROR", "Cannot open " + name_); };
    // Non-blocking so that opening a FIFO without a writer cannot hang.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw cannotOpen();
    struct stat status {};
    // The destructor does not run when a constructor throws, so the descriptor is closed by hand
    // here.
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw cannotOpen();
    }
    size_ = static_cast<std::uint64_t>(status.st_size);
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string InputFile::readAll() {
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(size_));
    std::size_t filled = 0;
    // Only a read of zero bytes ends the loop. A full buffer must grow first, because a
    // zero-length read would look like the end.
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() + 65536);  // the file grew
        ssize_t n = ::read(fd_, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error("IO_ERROR", "Cannot open " + name_);
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace vr

#include "core/input_file.h"

#include "core/error.h"

#include <tbb/parallel_pipeline.h>

#include <algorithm>
#include <atomic>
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
    // One byte more than the size: a file read whole then ends inside the
    // buffer, so only a file that grew makes it grow.
    std::string bytes(static_cast<std::size_t>(size_) + 1, '\0');
    std::size_t filled = 0;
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

std::size_t InputFile::readAt(std::uint64_t offset, char* out, std::size_t count) const {
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t n = ::pread(fd_, out + filled, count - filled, static_cast<off_t>(offset + filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error("IO_ERROR", "Cannot open " + name_);
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

std::optional<Bytes> InputFile::readSized(const std::function<void(std::string_view)>& inOrder) {
    const auto size = static_cast<std::size_t>(size_);
    Bytes bytes(size);
    // Large enough that a chunk costs far more than handing it on; small
    // enough that it is still in the cache when `inOrder` reads it.
    constexpr std::size_t chunk = std::size_t{1} << 20;
    const std::size_t chunks = (size + chunk - 1) / chunk;
    std::atomic<bool> whole = true;
    auto readChunk = [&](std::size_t k) {
        const std::size_t offset = k * chunk, length = std::min(chunk, size - offset);
        if (readAt(offset, bytes.data() + offset, length) != length) whole = false;
    };
    auto handOn = [&](std::size_t k) {
        if (whole) inOrder(bytes.view().substr(k * chunk, chunk));
    };
    if (chunks <= 1) {
        for (std::size_t k = 0; k < chunks; ++k) {
            readChunk(k);
            handOn(k);
        }
    } else {
        // Placing a fresh buffer's pages costs more than copying into them,
        // so several chunks are read at once ahead of the one handed on.
        constexpr std::size_t chunksInFlight = 16;
        std::size_t next = 0;
        tbb::parallel_pipeline(
            chunksInFlight,
            tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order,
                                                [&](tbb::flow_control& control) {
                                                    if (next == chunks) control.stop();
                                                    return next++;
                                                }) &
                tbb::make_filter<std::size_t, std::size_t>(tbb::filter_mode::parallel,
                                                           [&](std::size_t k) {
                                                               readChunk(k);
                                                               return k;
                                                           }) &
                tbb::make_filter<std::size_t, void>(tbb::filter_mode::serial_in_order, handOn));
    }
    // A byte past the size: the file grew after it was opened.
    char beyond;
    if (!whole || readAt(size_, &beyond, 1) != 0) return std::nullopt;
    return bytes;
}

}  // namespace vr

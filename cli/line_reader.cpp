/*
 * Cuts a byte stream into lines of limited length. `next` searches the unread part of `buffer` for
 * a line feed and calls `fill` for more bytes when there is none; once the unread part exceeds the
 * limit, `skipPastLineFeed` discards the rest of that line. `begin` and `scanned` describe the
 * buffer, so they must be reset whenever its contents are dropped or consumed.
 */
#include "cli/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vr {
namespace {

constexpr std::size_t chunkBytes = 65536;

}  // namespace

LineReader::LineReader(int fd, std::size_t limit) : fd(fd), limit(limit) {}

std::optional<InputLine> LineReader::next() {
    for (;;) {
        const char* start = buffer.data() + begin;
        std::size_t available = buffer.size() - begin;
        // Starts after the bytes already searched, so a line arriving in many chunks is scanned
        // once, not again for each chunk.
        const char* feed = available > scanned
                               ? static_cast<const char*>(std::memchr(start + scanned, '\n', available - scanned))
                               : nullptr;
        if (feed) {
            std::size_t length = static_cast<std::size_t>(feed - start);
            InputLine line;
            line.tooLong = length > limit;
            if (!line.tooLong) line.text.assign(start, length);
            begin += length + 1;
            scanned = 0;
            return line;
        }
        scanned = available;
        // Strictly greater: a line of exactly `limit` bytes is still allowed and waits for its
        // line feed.
        if (available > limit) {
            buffer.clear();
            begin = scanned = 0;
            skipPastLineFeed();
            return InputLine{{}, true};
        }
        if (!fill()) {
            // `fill` has moved the unread bytes to the front.
            if (available == 0) return std::nullopt;
            InputLine line{std::string(buffer.data() + begin, available), false};
            buffer.clear();
            begin = scanned = 0;
            return line;
        }
    }
}

bool LineReader::hasBufferedLine() const {
    return std::find(buffer.begin() + static_cast<std::ptrdiff_t>(begin), buffer.end(), '\n') != buffer.end();
}

bool LineReader::fill() {
    // Move the unread bytes to the front before growing, so the buffer
    // never exceeds the limit plus one chunk.
    if (begin > 0) {
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(begin));
        begin = 0;
    }
    std::size_t used = buffer.size();
    // Capacity doubles up to the cap. `used` is at most `limit` here, so the cap still leaves room
    // for a full chunk.
    if (buffer.capacity() < used + chunkBytes)
        buffer.reserve(std::min(std::max(buffer.capacity() * 2, used + chunkBytes), limit + chunkBytes));
    buffer.resize(used + chunkBytes);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data() + used, chunkBytes);
        if (n < 0 && errno == EINTR) continue;
        // Shrinks back to what was really read; at the end of input the earlier bytes remain for
        // `next` to return as the last line.
        buffer.resize(used + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        return n > 0;
    }
}

void LineReader::skipPastLineFeed() {
    while (fill()) {
        auto feed = std::find(buffer.begin(), buffer.end(), '\n');
        if (feed != buffer.end()) {
            // Bytes after the line feed stay buffered as the start of the next line.
            begin = static_cast<std::size_t>(feed - buffer.begin()) + 1;
            return;
        }
        buffer.clear();
    }
}

}  // namespace vr

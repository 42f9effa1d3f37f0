#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vr {

// One input line: its bytes without the line feed, or the mark that it
// was longer than the limit (its bytes are gone by then).
struct InputLine {
    std::string text;
    bool tooLong = false;
};

// Reads newline-separated lines from a descriptor with read(2), never
// holding more than the limit plus one chunk: a longer line is skipped up
// to its line feed (or the end of input) and reported as too long.
class LineReader {
public:
    LineReader(int fd, std::size_t limit);

    // The next line; nothing at the end of input or on a read failure.
    // A last line without a line feed still counts.
    std::optional<InputLine> next();

    // Whether another whole line is already buffered, so `next` returns
    // without waiting for input.
    bool hasBufferedLine() const;

private:
    bool fill();  // reads one chunk; false at the end of input or on failure
    void skipPastLineFeed();

    int fd;
    std::size_t limit;
    std::vector<char> buffer;
    std::size_t begin = 0;    // first unread byte
    std::size_t scanned = 0;  // bytes from `begin` already known to hold no line feed
};

}  // namespace vr

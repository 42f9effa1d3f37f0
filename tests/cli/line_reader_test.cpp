#include "cli/line_reader.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace vr {
namespace {

using namespace std::string_literals;

// Every line the reader yields for `input` ("!" marks a line refused as too long).
std::vector<std::string> readAll(const std::string& input, std::size_t limit) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        // Small uneven pieces, so lines and limits straddle every read.
        for (std::size_t at = 0; at < input.size();) {
            std::size_t piece = std::min<std::size_t>(input.size() - at, 1 + at % 70001);
            ssize_t n = ::write(fds[1], input.data() + at, piece);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    LineReader reader(fds[0], limit);
    std::vector<std::string> lines;
    while (auto line = reader.next()) lines.push_back(line->tooLong ? "!" : line->text);
    writer.join();
    ::close(fds[0]);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(LineReader, SplitsAtLineFeedsAndRefusesLongLines) {
    const std::string huge(3 << 20, 'x');
    struct Case {
        std::string input;
        Lines expected;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"abc\ndef", {"abc", "def"}},
        {"abc\n\n", {"abc", ""}},
        {"12345678\n", {"12345678"}},                  // exactly the limit passes
        {"123456789\nok\n", {"!", "ok"}},              // one byte more does not
        {"123456789", {"!"}},                          // also at the end of input
        {"1234567\r\nok", {"1234567\r", "ok"}},        // a carriage return is part of the line
        {"12345678\r\nok", {"!", "ok"}},
        {huge + "\nok\n" + huge, {"!", "ok", "!"}},    // skipped over many reads
        {"a\0b\n"s, {"a\0b"s}},
    };
    for (const Case& c : cases) EXPECT_EQ(readAll(c.input, 8), c.expected) << c.input.substr(0, 20);
}

TEST(LineReader, KeepsLongAllowedLinesWhole) {
    std::string line(300000, 'y');
    line[123456] = 'z';
    EXPECT_EQ(readAll(line + "\n" + line, 1 << 20), (Lines{line, line}));
}

}  // namespace
}  // namespace vr

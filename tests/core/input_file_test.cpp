/*
 * Checks that InputFile hands back a file's bytes whole, both through readAll and through
 * readSized, which also passes each chunk to a callback. The size seen at opening is what
 * readSized relies on, so a file that grows or shrinks later yields no result.
 */
#include "core/input_file.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vr {
namespace {

namespace fs = std::filesystem;

// Bytes that differ from one position to the next, so a chunk read into the
// wrong place shows.
std::string numbered(std::size_t size) {
    std::string bytes(size, '\0');
    // i * 7 alone repeats every 256 bytes, so chunks at round offsets would look alike. The i /
    // 251 term shifts them: byte 0 is 0, but byte 2^20 is 4177 % 256 = 81.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return bytes;
}

TEST(InputFile, ReadsFilesOfEverySizeWhole) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20, (std::size_t{5} << 20) + 17}) {
        SCOPED_TRACE(size);
        test::TempDir dir;
        const std::string bytes = numbered(size);
        test::writeFile(dir / "f", bytes);
        EXPECT_EQ(InputFile(dir / "f").readAll(), bytes);
        std::string handedOn;
        std::optional<Bytes> read = InputFile(dir / "f").readSized([&](std::string_view chunk) { handedOn += chunk; });
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, bytes);
        // Every chunk once, in file order.
        EXPECT_EQ(handedOn, bytes);
    }
}

TEST(InputFile, AFileThatChangedSizeAfterOpeningIsNotReadAsSized) {
    const std::size_t size = (std::size_t{3} << 20) + 5;
    for (bool grow : {true, false}) {
        SCOPED_TRACE(grow ? "grew" : "shrank");
        test::TempDir dir;
        test::writeFile(dir / "f", numbered(size));
        InputFile file(dir / "f");
        if (grow)
            std::ofstream(dir / "f", std::ios::binary | std::ios::app) << "more";
        else
            fs::resize_file(dir / "f", size - 1);
        // size() still reports the length from opening, not the current one.
        EXPECT_EQ(file.size(), size);
        EXPECT_FALSE(file.readSized([](std::string_view) {}));
    }
}

// The message carries just the last path component.
TEST(InputFile, OnlyRegularFilesOpen) {
    test::TempDir dir;
    fs::create_directory(dir / "d");
    test::expectError([&] { InputFile file(dir / "d"); }, "IO_ERROR", "Cannot open d");
    test::expectError([&] { InputFile file(dir / "missing"); }, "IO_ERROR", "Cannot open missing");
}

}  // namespace
}  // namespace vr

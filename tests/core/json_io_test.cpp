/*
 * Covers the way from disk to a JSON value and back: read fetches bytes, parse turns them into a
 * value under stricter rules than the library's, load joins the two, and atomicWrite replaces a
 * file through a temporary next to it. Failures are expected as Error with a code, SCHEMA_INVALID
 * for bad text and IO_ERROR for files. The atomicWrite tests rely on the temporary being named
 * after the target with ".tmp" added.
 */
#include "core/error.h"
#include "core/json_io.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vr {
namespace {

namespace fs = std::filesystem;
using test::expectError;

TEST(Parse, RepeatedKeyInOneObjectFailsAtAnyDepth) {
    for (const char* text : {R"({"a":1,"a":2})", R"({"x":[{"k":1,"k":1}]})", R"({"a":1,"\u0061":2})",
                             R"([[{"deep":{"q":0,"q":0}}]])"})
        expectError([&] { parse(text); }, "SCHEMA_INVALID", "Duplicate JSON key");
}

TEST(Parse, SameKeyInDifferentObjectsIsAccepted) {
    Json value = parse(R"([{"k":1},{"k":2}])");
    EXPECT_EQ(value[1]["k"], 2);
    EXPECT_EQ(parse(R"({"k":{"k":{"k":null}}})")["k"]["k"]["k"], nullptr);
}

TEST(Parse, LibraryFailuresBecomeSchemaInvalidWithItsMessage) {
    // 1e400 is valid JSON grammar but overflows double, which the library reports as out_of_range
    // instead of parse_error; both kinds must come out as Error.
    for (const char* text : {"", "[1,]", "{\"a\":1,}", "// c\n{}", "/* c */ 1", "1e400", "{", "tru", "\"\xff\""}) {
        try {
            parse(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const Error& e) {
            EXPECT_EQ(e.code, "SCHEMA_INVALID");
            EXPECT_NE(std::string(e.what()).find("[json.exception."), std::string::npos) << e.what();
            EXPECT_TRUE(e.sourcePointer.empty());
        }
    }
}

TEST(Parse, AcceptsByteOrderMarkAndSurroundingBlanks) {
    EXPECT_EQ(parse("\xEF\xBB\xBF{\"a\":1}"), Json({{"a", 1}}));
    EXPECT_EQ(parse(" \n\t {\"a\": [1, 2.5, -3]}\r\n "), Json({{"a", {1, 2.5, -3}}}));
    // These are the ends of the 64-bit ranges, 2^64 - 1 and -2^63, which must stay integers and
    // not turn into doubles.
    EXPECT_TRUE(parse("18446744073709551615").is_number_unsigned());
    EXPECT_TRUE(parse("-9223372036854775808").is_number_integer());
}

// The library's lexer takes a NUL byte as the end of input and would accept "{}\0junk", so parse
// must check for leftover bytes itself. The explicit lengths count the NUL, 2 + 1 + 4 = 7 in the
// first case.
TEST(Parse, NothingMayFollowTheValueNotEvenAfterANul) {
    expectError([] { parse(std::string("{}\0junk", 7)); }, "SCHEMA_INVALID", "Unexpected data after JSON value");
    expectError([] { parse(std::string("[1]\0", 4)); }, "SCHEMA_INVALID", "Unexpected data after JSON value");
    EXPECT_THROW(parse("{} {}"), Error);
    EXPECT_THROW(parse(std::string("\0{}", 3)), Error);
    EXPECT_THROW(parse(std::string("\"a\0b\"", 5)), Error);
}

TEST(Parse, NestingIsLimitedTo512Levels) {
    auto nested = [](int depth, char open, char close) {
        return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
    };
    // The innermost empty array counts as a level too, so 512 pairs of brackets are exactly at the
    // limit.
    EXPECT_NO_THROW(parse(nested(512, '[', ']')));
    expectError([&] { parse(nested(513, '[', ']')); }, "SCHEMA_INVALID", "JSON nesting too deep");
    std::string objects;
    // Objects count towards the same limit as arrays: 513 of them around the value 1 are one too
    // many.
    for (int i = 0; i < 513; ++i) objects += "{\"a\":";
    objects += "1" + std::string(513, '}');
    expectError([&] { parse(objects); }, "SCHEMA_INVALID", "JSON nesting too deep");
    // Far deeper input fails the same way instead of exhausting the stack.
    expectError([&] { parse(nested(1000000, '[', ']')); }, "SCHEMA_INVALID", "JSON nesting too deep");
}

TEST(Read, ReturnsTheBytesOfARegularFile) {
    test::TempDir dir;
    std::string bytes("a\0b\xff", 4);
    test::writeFile(dir / "f.bin", bytes);
    EXPECT_EQ(read(dir / "f.bin"), bytes);
    test::writeFile(dir / "empty", "");
    EXPECT_EQ(read(dir / "empty"), "");
}

// The message names scene.json without its directories, so error text does not reveal where the
// file lies.
TEST(Read, FailsWithTheFileNameOnly) {
    test::TempDir dir;
    expectError([&] { read(dir / "a" / "b" / "scene.json"); }, "IO_ERROR", "Cannot open scene.json");
}

// Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so a mistake
// here would hang the test instead of failing it.
TEST(Read, RefusesDirectoriesFifosAndDevicesWithoutBlocking) {
    test::TempDir dir;
    fs::create_directory(dir / "folder");
    expectError([&] { read(dir / "folder"); }, "IO_ERROR", "Cannot open folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    expectError([&] { read(dir / "pipe"); }, "IO_ERROR", "Cannot open pipe");
    expectError([] { read("/dev/zero"); }, "IO_ERROR", "Cannot open zero");
}

TEST(Load, ReadsAndParses) {
    test::TempDir dir;
    test::writeFile(dir / "doc.json", R"({"x":[1,2]})");
    EXPECT_EQ(load(dir / "doc.json")["x"][1], 2);
    test::writeFile(dir / "dup.json", R"({"x":1,"x":2})");
    expectError([&] { load(dir / "dup.json"); }, "SCHEMA_INVALID", "Duplicate JSON key");
}

TEST(AtomicWrite, CreatesDirectoriesAndReplacesContent) {
    test::TempDir dir;
    fs::path target = dir / "a" / "b" / "job.json";
    atomicWrite(target, "first");
    atomicWrite(target, "second");
    EXPECT_EQ(read(target), "second");
    EXPECT_FALSE(fs::exists(dir / "a" / "b" / "job.json.tmp"));
    // Counting the entries also catches a temporary left under some other name.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

// parent_path() is empty for such a path, so there is no directory to create.
TEST(AtomicWrite, PathWithoutParentWritesInTheWorkingDirectory) {
    test::TempDir dir;
    fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    atomicWrite("plain.json", "{}");
    // The working directory belongs to the whole process, so it is restored before anything else
    // uses a relative path.
    fs::current_path(previous);
    EXPECT_EQ(read(dir / "plain.json"), "{}");
}

// A rename does not put a file over a directory, even an empty one, so atomicWrite has to clear it
// away first.
TEST(AtomicWrite, EmptyDirectoryInTheWayIsReplaced) {
    test::TempDir dir;
    fs::create_directory(dir / "frame.png");
    atomicWrite(dir / "frame.png", "png");
    EXPECT_EQ(read(dir / "frame.png"), "png");
}

// Opening the temporary through the link would overwrite victim. Renaming the link itself would
// leave out.json as a link, which the last check excludes.
TEST(AtomicWrite, PlantedTemporaryLinkIsNotFollowed) {
    test::TempDir dir;
    test::writeFile(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / "out.json.tmp");
    atomicWrite(dir / "out.json", "new");
    EXPECT_EQ(read(dir / "victim"), "keep");
    EXPECT_EQ(read(dir / "out.json"), "new");
    EXPECT_FALSE(fs::is_symlink(dir / "out.json"));
}

TEST(AtomicWrite, FailedRenameKeepsTheOldFile) {
    test::TempDir dir;
    // A non-empty directory cannot be replaced: its content must survive.
    test::writeFile(dir / "busy" / "inner", "kept");
    EXPECT_THROW(atomicWrite(dir / "busy", "x"), std::exception);
    EXPECT_EQ(read(dir / "busy" / "inner"), "kept");
}

// The rename comes after the temporary has been written, so this failure path has to delete it
// again.
TEST(AtomicWrite, NonEmptyDirectoryInTheWayFailsAsARenameAndLeavesNoTemporary) {
    test::TempDir dir;
    test::writeFile(dir / "busy" / "inner", "kept");
    expectError([&] { atomicWrite(dir / "busy", "x"); }, "IO_ERROR", "Atomic rename failed");
    EXPECT_FALSE(fs::exists(dir / "busy.tmp"));
}

// An empty directory is cleared away at the target's name but not at the temporary's. The failure
// comes before the rename, so the old content of f stays.
TEST(AtomicWrite, TemporaryThatCannotBeCreatedFailsWithOutputWriteFailed) {
    test::TempDir dir;
    test::writeFile(dir / "f", "old");
    fs::create_directory(dir / "f.tmp");
    expectError([&] { atomicWrite(dir / "f", "x"); }, "IO_ERROR", "Output write failed");
    EXPECT_EQ(read(dir / "f"), "old");
}

}  // namespace
}  // namespace vr

/*
 * Runs the command-line program as a child process and pins its exit codes and exact text: usage
 * and 2 without arguments, one JSON error line and 1 for bad ones, 0 on success. The tests start
 * it through run(), and those expecting an error share expectErrorLine, which checks the exit code
 * and standard error and leaves standard output to the caller.
 */
#include "core/canonical.h"
#include "core/json_io.h"
#include "core/schema.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

test::ProcessResult run(const std::vector<std::string>& args) {
    return test::runProcess(VANTREL_RENDER, args);
}

void expectErrorLine(const test::ProcessResult& result, const std::string& code, const std::string& message) {
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.back(), '\n');
    // The first newline being the last character rules out a second line.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line only";
    Json error = parse(result.err);
    EXPECT_NO_THROW(validate("Error", error));
    EXPECT_EQ(error, Json({{"code", code}, {"message", message}, {"sourcePointer", nullptr}, {"jobId", nullptr},
                           {"recoverable", false}}));
}

TEST(Entry, NoArgumentPrintsUsageAndExits2) {
    auto result = run({});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "vantrel-render inspect PACKAGE | render PACKAGE JOB OUTPUT [REQUEST] | worker PACKAGE OUTPUT | "
              "capabilities | self-test\n");
    EXPECT_EQ(result.err.size(), 120u);
}

TEST(Entry, UnknownCommandOrWrongCountIsInvalidArguments) {
    // "Self-test" differs from a real command only in case, so names must match exactly. No list
    // here is empty, which args.front() below relies on.
    const std::vector<std::vector<std::string>> cases = {
        {"Self-test"}, {"help"}, {""}, {"inspect"}, {"inspect", "a", "b"}, {"worker", "a"}, {"worker", "a", "b", "c"},
        {"soak", "a", "b", "c"}, {"soak", "a", "b", "c", "d", "e"}, {"render", "a", "b"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front());
        auto result = run(args);
        EXPECT_EQ(result.out, "");
        expectErrorLine(result, "SCHEMA_INVALID", "Invalid arguments");
    }
}

TEST(Entry, SelfTestPassesAndIgnoresExtraArguments) {
    for (const auto& args : {std::vector<std::string>{"self-test"}, std::vector<std::string>{"self-test", "x", "y"}}) {
        auto result = run(args);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, "native vectors passed\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST(Entry, CapabilitiesPrintsOneCanonicalLine) {
    auto first = run({"capabilities"});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.err, "");
    ASSERT_FALSE(first.out.empty());
    EXPECT_EQ(first.out.find('\n'), first.out.size() - 1);
    Json record = parse(first.out);
    // Serialising the parsed record again must give the same bytes, so key order, spacing and
    // number format are all canonical.
    EXPECT_EQ(jcs(record) + "\n", first.out);
    EXPECT_EQ(record["backendName"], "vantrel-cpu-embree");
    EXPECT_NO_THROW(validate("Capabilities", record));
    EXPECT_EQ(run({"capabilities", "extra"}).out, first.out);
}

// The byte 0xff cannot occur in UTF-8, so an error line that echoed it raw would not be valid
// JSON.
TEST(Entry, FileNamesThatAreNotUtf8StillGiveOneValidErrorLine) {
    // Reaches the top-level handler through an argument the program cannot read.
    auto result = run({"help\xff"});
    expectErrorLine(result, "SCHEMA_INVALID", "Invalid arguments");
}

}  // namespace
}  // namespace vr

/*
 * Checks the JSON form of Error, whose five members are present even when they have nothing to
 * say: empty text becomes null. The job id is not part of the error but is passed in when the
 * record is made.
 */
#include "core/canonical.h"
#include "core/error.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

TEST(Error, JsonFormHasFiveMembersWithNullsForEmptyText) {
    Error error("IO_ERROR", "Cannot open scene.json");
    EXPECT_EQ(jcs(error.json("")),
              R"({"code":"IO_ERROR","jobId":null,"message":"Cannot open scene.json","recoverable":false,"sourcePointer":null})");
    EXPECT_STREQ(error.what(), "Cannot open scene.json");
}

TEST(Error, JsonFormCarriesPointerJobIdAndFlag) {
    Error error("SCHEMA_INVALID", "Schema mismatch at /nodes/0", "/nodes/0", true);
    auto record = error.json("job-1");
    EXPECT_EQ(record.size(), 5u);
    EXPECT_EQ(record["sourcePointer"], "/nodes/0");
    EXPECT_EQ(record["jobId"], "job-1");
    EXPECT_EQ(record["recoverable"], true);
    EXPECT_EQ(record["message"], error.what());
}

TEST(Error, IllFormedUtf8InMessageBecomesReplacementCharacter) {
    // A file name from the command line need not be UTF-8.
    Error error("IO_ERROR", std::string("Cannot open a\xff\xc3(b\xed\xa0\x80.json"));
    std::string text = jcs(error.json(""));
    EXPECT_NE(text.find("Cannot open a\xEF\xBF\xBD\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.json"),
              std::string::npos)
        << text;
    // Well-formed multi-byte text is kept as it is.
    EXPECT_EQ(Error("X", "caf\xc3\xa9 \xf0\x9f\x98\x80").json("")["message"], "caf\xc3\xa9 \xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace vr

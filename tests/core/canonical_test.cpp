/*
 * Pins the exact bytes that jcs writes for a JSON value and the digests that sha, Sha256 and hash
 * give. The expected texts follow RFC 8785: sorted members, no blanks, ECMAScript number form and
 * minimal string escapes. The digest tests build on that, since hash is checked as sha applied to
 * the output of jcs. A change of even one byte in the canonical text therefore changes every hash
 * taken over it.
 */
#include "core/canonical.h"
#include "core/error.h"
#include "core/json_io.h"
#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace vr {
namespace {

using Json = nlohmann::json;

using test::expectError;

TEST(Canonical, MemberOrderDoesNotDependOnInsertion) {
    Json first = Json::object();
    first["b"] = 1;
    first["a"] = Json::array({true, nullptr, "x"});
    Json second = Json::object();
    second["a"] = Json::array({true, nullptr, "x"});
    second["b"] = 1;
    EXPECT_EQ(jcs(first), R"({"a":[true,null,"x"],"b":1})");
    EXPECT_EQ(jcs(second), jcs(first));
    EXPECT_EQ(jcs(Json::object()), "{}");
    EXPECT_EQ(jcs(Json::array()), "[]");
}

TEST(Canonical, Rfc8785MainExample) {
    Json value = parse(R"({
      "numbers": [333333333.33333329, 1E30, 4.50, 2e-3, 0.000000000000000000000000001],
      "string": "\u20ac$\u000F\u000aA'\u0042\u0022\u005c\\\"\/",
      "literals": [null, true, false]
    })");
    EXPECT_EQ(jcs(value),
              "{\"literals\":[null,true,false],\"numbers\":[333333333.3333333,1e+30,4.5,0.002,1e-27],"
              "\"string\":\"\xe2\x82\xac$\\u000f\\nA'B\\\"\\\\\\\\\\\"/\"}");
}

// Sorting by UTF-8 bytes would give another order. U+FB33 is EF AC B3 and U+1F600 is F0 9F 98 80,
// so bytes put U+FB33 first, while in UTF-16 the emoji starts with 0xD83D and comes before 0xFB33.
TEST(Canonical, KeysSortByUtf16CodeUnits) {
    Json value = parse(R"({"\u20ac":1,"\r":2,"\ufb33":3,"1":4,"\ud83d\ude00":5,"\u0080":6,"\u00f6":7})");
    EXPECT_EQ(jcs(value),
              "{\"\\r\":2,\"1\":4,\"\xc2\x80\":6,\"\xc3\xb6\":7,\"\xe2\x82\xac\":1,\"\xf0\x9f\x98\x80\":5,"
              "\"\xef\xac\xb3\":3}");
    // U+1F600 sorts before U+FF21 (0xD83D < 0xFF21), but after U+20AC.
    EXPECT_EQ(jcs(parse(R"({"\uff21":1,"\ud83d\ude00":2})")), "{\"\xf0\x9f\x98\x80\":2,\"\xef\xbc\xa1\":1}");
    // Here both orders agree, which rules out a comparison that simply moves surrogate pairs to
    // the front.
    EXPECT_EQ(jcs(parse(R"({"\ud83d\ude00":2,"\u20ac":1})")), "{\"\xe2\x82\xac\":1,\"\xf0\x9f\x98\x80\":2}");
    // A prefix sorts first.
    EXPECT_EQ(jcs(parse(R"({"ab":1,"a":2})")), R"({"a":2,"ab":1})");
}

// Plain decimal notation holds from 1e-6 up to but not including 1e21, and exponents appear
// outside that range. Integers go through double as well: 9007199254740993 is 2^53 + 1, which no
// double holds, so it prints as 9007199254740992. The largest uint64 rounds to 2^64 and prints its
// 17 shortest digits padded with zeros.
TEST(Canonical, NumbersFollowEcmaScript) {
    struct Case {
        Json value;
        const char* text;
    };
    const Case cases[] = {
        {1, "1"},
        {1.0, "1"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {123.5, "123.5"},
        {1e21, "1e+21"},
        {1e20, "100000000000000000000"},
        {1.2345678901234568e20, "123456789012345680000"},
        {0.000001, "0.000001"},
        {1.5e-5, "0.000015"},
        {1e-7, "1e-7"},
        {-1.5e-7, "-1.5e-7"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::uint64_t{9007199254740993u}, "9007199254740992"},
        {std::int64_t{-9007199254740993}, "-9007199254740992"},
        {std::uint64_t{18446744073709551615u}, "18446744073709552000"},
    };
    for (const auto& c : cases) EXPECT_EQ(jcs(c.value), c.text) << c.value.dump();
}

TEST(Canonical, Rfc8785NumberSamples) {
    struct Case {
        // Bit patterns fix the exact double, so the samples do not depend on how a decimal literal
        // is rounded.
        std::uint64_t bits;
        const char* text;
    };
    // Neighbouring doubles sit on both sides of each change of notation: ...ef4f still prints
    // 999999999999999900000 and the next one, ...ef50, prints 1e+21. At the small end ...ed8c
    // needs an exponent and ...ed8d is 0.000001.
    const Case cases[] = {
        {0x0000000000000000, "0"},
        {0x8000000000000000, "0"},
        {0x0000000000000001, "5e-324"},
        {0x8000000000000001, "-5e-324"},
        {0x7fefffffffffffff, "1.7976931348623157e+308"},
        {0xffefffffffffffff, "-1.7976931348623157e+308"},
        {0x4340000000000000, "9007199254740992"},
        {0xc340000000000000, "-9007199254740992"},
        {0x4430000000000000, "295147905179352830000"},
        {0x44b52d02c7e14af5, "9.999999999999997e+22"},
        {0x44b52d02c7e14af6, "1e+23"},
        {0x44b52d02c7e14af7, "1.0000000000000001e+23"},
        {0x444b1ae4d6e2ef4e, "999999999999999700000"},
        {0x444b1ae4d6e2ef4f, "999999999999999900000"},
        {0x444b1ae4d6e2ef50, "1e+21"},
        {0x3eb0c6f7a0b5ed8c, "9.999999999999997e-7"},
        {0x3eb0c6f7a0b5ed8d, "0.000001"},
        {0x41b3de4355555553, "333333333.3333332"},
        {0x41b3de4355555554, "333333333.33333325"},
        {0x41b3de4355555555, "333333333.3333333"},
        {0x41b3de4355555556, "333333333.3333334"},
        {0x41b3de4355555557, "333333333.33333343"},
        {0xbecbf647612f3696, "-0.0000033333333333333333"},
        {0x43143ff3c1cb0959, "1424953923781206.2"},
    };
    for (const auto& c : cases) EXPECT_EQ(jcs(Json(std::bit_cast<double>(c.bits))), c.text) << std::hex << c.bits;
}

// The library's own dump() writes null for infinity and NaN, so jcs has to detect them itself at
// every depth. The infinity here sits in an object inside an array inside an object.
TEST(Canonical, NonfiniteNumberAnywhereFails) {
    Json nested = {{"a", {1, {{"b", std::numeric_limits<double>::infinity()}}}}};
    expectError([&] { jcs(nested); }, "SCHEMA_INVALID", "Nonfinite JSON");
    expectError([&] { jcs(Json(std::numeric_limits<double>::quiet_NaN())); }, "SCHEMA_INVALID", "Nonfinite JSON");
}

TEST(Canonical, StringEscapes) {
    // Only control characters below 0x20 need escapes, so 0x7f and the two bytes of U+00E9 pass
    // through unchanged.
    EXPECT_EQ(jcs(Json("\x01\x1f\x7f\xc3\xa9")), "\"\\u0001\\u001f\x7f\xc3\xa9\"");
    EXPECT_EQ(jcs(Json("\b\t\n\f\r\"\\/")), R"("\b\t\n\f\r\"\\/")");
    // The explicit length keeps the NUL in the string; a plain literal would end at "a".
    EXPECT_EQ(jcs(Json(std::string("a\0b", 3))), R"("a\u0000b")");
}

// The exception is the library's type_error, not Error, so expectError does not fit here. 0xff
// can't occur in UTF-8 at all, and 0xc3 is a lead byte without its continuation; values and keys
// are both checked.
TEST(Canonical, InvalidUtf8IsRefusedByTheLibrary) {
    EXPECT_THROW(jcs(Json("bad \xff byte")), nlohmann::json::type_error);
    Json key = Json::object();
    key["\xc3"] = 1;
    EXPECT_THROW(jcs(key), nlohmann::json::type_error);
}

TEST(Digest, PublishedSha256Vectors) {
    EXPECT_EQ(sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length,
    // so the padding spills into a second block.
    EXPECT_EQ(sha("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // Checks only that a NUL and a high byte still give 64 hex digits.
    EXPECT_EQ(sha(std::string("\0\xff", 2)).size(), 64u);
}

// The sizes lie around the 64-byte SHA-256 block, where buffering of partial blocks can go wrong.
// 999999 splits the input into one long piece and a single last byte, and the empty add must leave
// the state unchanged.
TEST(Digest, PiecesHashAsTheirWhole) {
    const std::string million(1000000, 'a');
    for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{999999}}) {
        SCOPED_TRACE(piece);
        Sha256 digest;
        digest.add("");
        for (std::size_t at = 0; at < million.size(); at += piece)
            digest.add(std::string_view(million).substr(at, piece));
        EXPECT_EQ(digest.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    }
    EXPECT_EQ(Sha256().hex(), sha(""));
}

TEST(Digest, HashIsShaOfCanonicalText) {
    EXPECT_EQ(hash(Json::object()), sha("{}"));
    Json pairs = Json::object();
    pairs["b"] = 2;
    pairs["a"] = 1;
    // A literal digest, taken over {"a":1,"b":2}, holds the whole chain in place; comparing with
    // sha(jcs(pairs)) would miss a change in jcs.
    EXPECT_EQ(hash(pairs), "43258cff783fe7036d8a43033f830adfc60ec037382473548ac742b888292777");
}

}  // namespace
}  // namespace vr

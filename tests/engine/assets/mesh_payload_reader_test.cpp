// The payload reader against the document's way (vr::parse, then
// vr::validate("GeometryPayload"), then the loader's reads of the parsed
// value): the same values bit for bit, or the same error.
#include "engine/assets/mesh_payload_reader.h"

#include "core/error.h"
#include "core/json_io.h"
#include "core/schema.h"
#include "engine_package.h"
#include "support/byte_mutation.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

namespace vr {
namespace {

using Json = nlohmann::json;
using Edits = std::vector<std::pair<std::string, std::string>>;

// A small payload with every member, as names and value texts.
Edits everyMember() {
    // Four vertices and two triangles, with one group for indices 0 to 2 and one for 3 to 5.
    // Values are kept as raw text rather than as JSON values, so a test can put in number
    // spellings and broken syntax that a JSON writer would never produce. The order here is the
    // order in the text, and some replacements below depend on motion being last, since its end
    // gives the text's first "}}".
    return {{"positions", "[0,0,0,1,0,0,0,1,0,1,1,0]"},
            {"normals", "[0,0,1,0,0,1,0,0,1,0,0,1]"},
            {"uv0", "[0,0,1,0,0,1,1,1]"},
            {"uv1", "null"},
            {"tangents", "null"},
            {"indices", "[0,1,2,2,1,3]"},
            {"groups", R"([{"start":0,"count":3,"materialSlot":0},{"start":3,"count":3,"materialSlot":1}])"},
            {"motion", R"({"assetId":"motion","samples":2,"rate":24})"}};
}

// The small payload's text with members set to other value texts (added
// when new) or, for an empty text, removed.
std::string payload(const Edits& edits = {}) {
    // Works on a fresh copy of the members, so edits do not carry over between calls. Edits apply
    // in order, and a name that is not yet present goes to the end, after motion. For example,
    // `{{"colors", "[]"}}` gives a text that ends in `,"colors":[]}`.
    Edits members = everyMember();
    for (const auto& [name, value] : edits) {
        auto found = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == name; });
        // The iterator has to be taken from `insert`, as growing the vector may invalidate the old
        // one.
        if (found == members.end()) found = members.insert(members.end(), {name, value});
        found->second = value;
    }
    std::string text = "{";
    // A comma is due once the text holds more than the opening brace. Testing the length rather
    // than the position keeps the commas right when the first member has been removed.
    for (const auto& [name, value] : members)
        if (!value.empty()) text += (text.size() > 1 ? ",\"" : "\"") + name + "\":" + value;
    return text + "}";
}

// The ID comes as JSON text with its own quotes, so callers can also pass `12`, `null` or a string
// that is never closed.
std::string motionWithId(const std::string& idText) {
    return R"({"assetId":)" + idText + R"(,"samples":2,"rate":24})";
}

// The member text is placed as it stands after a complete group: `"count":6` makes a repeated key,
// and `"x":0,` leaves a trailing comma before the brace.
std::string groupsWith(const std::string& member) {
    return R"([{"start":0,"count":6,"materialSlot":0,)" + member + "}]";
}

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // A missing `from` is recorded as a test failure and the text comes back unchanged. Without
    // that check a case whose pattern no longer occurs would test the plain payload unnoticed.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Comparing bits tells -0.0 from 0.0, which `==` calls equal, and shows a rounding difference in
// the last place.
std::uint64_t bitsOf(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

// `read` holds what the loader reads from the parsed and checked document.
void expectValuesOf(const MeshPayload& read, const Json& document) {
    // The assertions return from the lambda, not from the enclosing function: a list stops at its
    // first mismatch, and the members after it are still compared. The sizes come first because
    // the loop indexes both lists.
    auto numbers = [](const std::vector<double>& values, const Json& list) {
        ASSERT_EQ(values.size(), list.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(bitsOf(values[i]), bitsOf(list[i].get<double>())) << "element " << i << ": " << list[i];
    };
    numbers(read.positions, document["positions"]);
    const std::pair<const char*, const std::optional<std::vector<double>>*> attributes[] = {
        {"normals", &read.normals}, {"uv0", &read.uv0}, {"uv1", &read.uv1}, {"tangents", &read.tangents}};
    for (const auto& [name, attribute] : attributes) {
        SCOPED_TRACE(name);
        // Null and an empty array are different results: null must leave the optional empty, while
        // `[]` must give a vector of size zero.
        ASSERT_EQ(attribute->has_value(), !document[name].is_null());
        if (*attribute) numbers(**attribute, document[name]);
    }
    ASSERT_EQ(read.indices.size(), document["indices"].size());
    for (std::size_t i = 0; i < read.indices.size(); ++i)
        ASSERT_EQ(read.indices[i], document["indices"][i].get<std::uint64_t>()) << "index " << i;
    ASSERT_EQ(read.groups.size(), document["groups"].size());
    for (std::size_t g = 0; g < read.groups.size(); ++g) {
        const Json& group = document["groups"][g];
        EXPECT_EQ(read.groups[g].start, group["start"].get<std::uint64_t>());
        EXPECT_EQ(read.groups[g].count, group["count"].get<std::uint64_t>());
        EXPECT_EQ(read.groups[g].materialSlot, group["materialSlot"].get<std::uint64_t>());
    }
    // Motion is present or absent, never null: the schema refuses a null motion, so a valid
    // document that contains the member has an object there.
    ASSERT_EQ(read.motion.has_value(), document.contains("motion"));
    if (read.motion) {
        const Json& motion = document["motion"];
        EXPECT_EQ(read.motion->assetId, motion["assetId"].get<std::string>());
        EXPECT_EQ(read.motion->samples, motion["samples"].get<std::uint64_t>());
        EXPECT_EQ(bitsOf(read.motion->rate), bitsOf(motion["rate"].get<double>()));
    }
}

// Reads `text` both ways and compares what they end in; true when valid.
bool expectSameOutcome(const std::string& text) {
    Json document;
    std::optional<Error> expected;
    // Parsing finishes before validation starts, so a JSON error near the end of the text outranks
    // a schema error near its beginning. The expected error is whichever of the two steps throws
    // first.
    try {
        document = parse(text);
        validate("GeometryPayload", document);
    } catch (const Error& e) {
        expected = e;
    }
    // An empty result does not say why the direct reader declined: the text may be invalid, or
    // valid but in a form it leaves to the document's way. Hence the direct result is compared
    // when there is one, while `readMeshPayload` must deliver the values in both cases.
    const std::optional<MeshPayload> direct = readMeshPayloadDirect(text);
    if (!expected) {
        if (direct) expectValuesOf(*direct, document);
        expectValuesOf(readMeshPayload(text), document);
        return true;
    }
    // The direct reader carries no error of its own, so taking an invalid text would hide the
    // failure. It must decline, and `readMeshPayload` must then throw an error equal to the
    // expected one in code, message, source pointer and recoverable flag.
    EXPECT_FALSE(direct) << "taken directly, though it fails with " << expected->what();
    try {
        readMeshPayload(text);
        ADD_FAILURE() << "no error; expected " << expected->what();
    } catch (const Error& e) {
        EXPECT_EQ(e.code, expected->code);
        EXPECT_STREQ(e.what(), expected->what());
        EXPECT_EQ(e.sourcePointer, expected->sourcePointer);
        EXPECT_EQ(e.recoverable, expected->recoverable);
    }
    return false;
}

// `direct` is checked in both directions, so a case also fails when the direct reader starts
// taking a form it is listed as declining.
struct ValidCase {
    const char* what;
    std::string text;
    bool direct;  // whether the direct reader takes it, not the document's way
};

TEST(MeshPayloadReader, ValidPayloadsGiveTheDocumentsValues) {
    // `replaced` changes the first match, so the extra blanks land after the outermost brace and
    // the first bracket, that of positions.
    const std::string spaced = " \r\n" + replaced(replaced(payload(), "{", "{ \t"), "[", "[\n ") + "\n\t ";
    // Widens each comma and colon without regard to strings. That works because no name or value
    // string in the plain payload contains either character.
    const std::string blanks = [&] {
        std::string text;
        for (char c : payload())
            text += c == ',' ? std::string(" ,\r\n\t") : c == ':' ? std::string(" : ") : std::string(1, c);
        return " \n" + text + "\r\n";
    }();
    // Many of these sit on a boundary. `-0` and `-0.0` differ in bits, because nlohmann::json
    // reads the first as an integer zero without a sign and the second as a double.
    // 18446744073709551616 is 2^64, one past the unsigned 64-bit range, so it becomes a double.
    // 9007199254740991 is 2^53 - 1, the largest integer the schema takes. The ID of 128 two-byte
    // code points is 256 bytes long, so its length must be counted in code points.
    const std::vector<ValidCase> cases = {
        {"every member", payload(), true},
        {"no motion", payload({{"motion", ""}}), true},
        {"null attributes", payload({{"normals", "null"}, {"uv0", "null"}}), true},
        {"empty attributes and no groups", payload({{"normals", "[]"}, {"uv0", "[ ]"}, {"groups", "[]"}}), true},
        {"every attribute",
         payload({{"uv1", "[0,0,1,0,0,1,1,1]"}, {"tangents", "[1,0,0,1,1,0,0,1,1,0,0,-1,1,0,0,-1]"}}), true},
        {"attribute lengths the loader refuses", payload({{"normals", "[1]"}, {"positions", "[0,0,0,0,0,0,0,0,0,0]"}}),
         true},
        {"blanks between all tokens", blanks, true},
        {"blanks around the payload", spaced, true},
        {"byte-order mark", "\xEF\xBB\xBF" + payload(), true},
        {"members in reverse order",
         R"({"motion":{"rate":24,"samples":2,"assetId":"motion"},"groups":[{"materialSlot":0,"count":6,"start":0}],)"
         R"("indices":[0,1,2,2,1,3],"tangents":null,"uv1":null,"uv0":null,"normals":null,)"
         R"("positions":[0,0,0,1,0,0,0,1,0,1,1,0]})",
         true},
        {"number forms",
         payload({{"positions",
                   "[-0,-0.0,0e0,-0E-0,1E+2,1e-2,-1.5E-3,0.1,0.30000000000000004,1.7976931348623157e308,"
                   "-1.7976931348623157e308,4.9e-324,2.2250738585072011e-308,1e-310,123456789012345678901234567890,"
                   "18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809,"
                   "9007199254740993,0.1000000000000000055511151231257827021181583404541015625,1e22,1e23,"
                   "1.0000001192092896,-6.202443649015819e-15,3.4028235677973366e38,3.5e38]"}}),
         true},
        {"whole numbers in integer places",
         payload(
             {{"indices", "[0,1.0,2e0,2.0E+0,1,-0,300e-2,3,-0.0]"},
              {"groups", R"([{"start":0.0,"count":3e0,"materialSlot":-0},{"start":3,"count":6.0,"materialSlot":1E1}])"},
              {"motion", R"({"assetId":"m","samples":1.0e2,"rate":1})"}}),
         true},
        {"largest integers",
         payload(
             {{"indices", "[0,1,9007199254740991]"},
              {"groups", R"([{"start":9007199254740991,"count":9007199254740991,"materialSlot":9007199254740991}])"},
              {"motion", R"({"assetId":"m","samples":121,"rate":1.7976931348623157e308})"}}),
         true},
        {"smallest integers and rate",
         payload({{"groups", R"([{"start":0,"count":1,"materialSlot":0}])"},
                  {"motion", R"({"assetId":"m","samples":2,"rate":4.9e-324})"}}),
         true},
        {"an ID of 128 two-byte code points",
         payload({{"motion", motionWithId("\"" + repeated("\xC3\xA9", 128) + "\"")}}), true},
        {"an ID of code points of every length",
         payload(
             {{"motion", motionWithId("\"A \x7F\xC3\xA9\xE2\x82\xAC\xED\x9F\xBF\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"")}}),
         true},
        {"a grid", test::gridPayload(12, 5).dump(), true},
        {"a grid with indented lines", test::gridPayload(6, 2).dump(2), true},
        {"an escaped member name", replaced(payload(), "\"indices\"", "\"\\u0069ndices\""), false},
        {"an escaped ID", payload({{"motion", motionWithId(R"("mo\u0074ion\/a")")}}), false},
        {"numbers that round to zero", payload({{"positions", "[1e-400,-2e-324,0,0,0,0,0,0,0]"}}), false},
    };
    for (const ValidCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(expectSameOutcome(c.text));
        // Agreement of the values alone would pass even if the direct reader declined everything,
        // since `readMeshPayload` would still return the right result.
        EXPECT_EQ(readMeshPayloadDirect(c.text).has_value(), c.direct);
    }
}

// `what` is a string here, not a literal as in ValidCase, because some of the names are put
// together in loops.
struct BrokenCase {
    std::string what;
    std::string text;
    std::string message;  // a part of the message both ways give
};

std::vector<BrokenCase> jsonErrors() {
    // A NUL needs a string with an explicit length: built from a plain literal, the text would end
    // at the NUL.
    const std::string nul(1, '\0');
    return {
        {"empty text", "", "parse_error.101"},
        {"blanks only", " \n", "parse_error.101"},
        {"cut in the middle", payload().substr(0, 40), "parse_error.101"},
        {"cut after the last brace", payload().substr(0, payload().size() - 1), "parse_error.101"},
        {"a dot ending a number", payload({{"positions", "[0,0,0,1,0,0,0,1,0,1,1,0.]"}}), "parse_error.101"},
        {"a trailing comma in an array", payload({{"positions", "[0,0,0,1,0,0,0,1,0,1,]"}}), "parse_error.101"},
        {"a trailing comma in an object", replaced(payload(), "}}", "},}"), "parse_error.101"},
        {"a trailing comma in a group", payload({{"groups", groupsWith("\"x\":0,")}}), "parse_error.101"},
        {"a missing colon", replaced(payload(), "\"indices\":", "\"indices\" "), "parse_error.101"},
        {"a missing comma", replaced(payload(), ",\"indices\"", " \"indices\""), "parse_error.101"},
        {"a single-quoted name", replaced(payload(), "\"uv1\"", "'uv1'"), "parse_error.101"},
        {"a line comment", "// mesh\n" + payload(), "parse_error.101"},
        {"a block comment", replaced(payload(), "[0,1,2", "[/**/0,1,2"), "parse_error.101"},
        {"a cut literal", payload({{"normals", "nul"}}), "parse_error.101"},
        {"a capital literal", payload({{"normals", "Null"}}), "parse_error.101"},
        {"a literal run on", payload({{"normals", "nullnull"}}), "parse_error.101"},
        {"NaN", payload({{"positions", "[NaN,0,0,1,0,0,0,1,0]"}}), "parse_error.101"},
        {"Infinity", payload({{"uv0", "[-Infinity]"}}), "parse_error.101"},
        {"a plus sign", payload({{"positions", "[+1,0,0,1,0,0,0,1,0]"}}), "parse_error.101"},
        {"a leading dot", payload({{"positions", "[.5,0,0,1,0,0,0,1,0]"}}), "parse_error.101"},
        {"a leading zero", payload({{"indices", "[0,01,2]"}}), "parse_error.101"},
        {"a fraction without digits", payload({{"positions", "[1.e5,0,0,1,0,0,0,1,0]"}}), "parse_error.101"},
        {"an exponent without digits", payload({{"positions", "[1e,0,0,1,0,0,0,1,0]"}}), "parse_error.101"},
        {"a lone minus", payload({{"indices", "[0,-,2]"}}), "parse_error.101"},
        {"a hexadecimal number", payload({{"indices", "[0,0x1,2]"}}), "parse_error.101"},
        {"a second value", payload() + " {}", "parse_error.101"},
        {"a letter after the payload", payload() + "x", "parse_error.101"},
        {"a NUL after the payload", payload() + nul, "Unexpected data after JSON value"},
        {"a NUL and more after the payload", payload() + nul + "junk", "Unexpected data after JSON value"},
        {"a NUL between tokens", replaced(payload(), ",\"indices\"", "," + nul + "\"indices\""), "parse_error.101"},
        {"a NUL in the ID", payload({{"motion", motionWithId("\"mo" + nul + "tion\"")}}), "parse_error.101"},
        {"a tab in the ID", payload({{"motion", motionWithId("\"mo\ttion\"")}}), "parse_error.101"},
        {"a byte that is no UTF-8", payload({{"motion", motionWithId("\"mo\xFFtion\"")}}), "parse_error.101"},
        {"an overlong sequence", payload({{"motion", motionWithId("\"\xC0\x80\"")}}), "parse_error.101"},
        {"a surrogate code point", payload({{"motion", motionWithId("\"\xED\xA0\x80\"")}}), "parse_error.101"},
        {"a code point beyond U+10FFFF", payload({{"motion", motionWithId("\"\xF4\x90\x80\x80\"")}}),
         "parse_error.101"},
        {"a cut sequence", payload({{"motion", motionWithId("\"\xE2\x82\"")}}), "parse_error.101"},
        {"a continuation byte alone", payload({{"motion", motionWithId("\"\x80\"")}}), "parse_error.101"},
        {"a bad byte in a member name", replaced(payload(), "\"uv1\"", "\"uv\xFF\""), "parse_error.101"},
        {"an unknown escape", payload({{"motion", motionWithId(R"("a\x")")}}), "parse_error.101"},
        {"a lone surrogate escape", payload({{"motion", motionWithId(R"("a\ud800")")}}), "parse_error.101"},
        {"a cut unicode escape", payload({{"motion", motionWithId(R"("a\u12")")}}), "parse_error.101"},
        {"an unclosed ID", payload({{"motion", motionWithId("\"motion")}}), "parse_error.101"},
        {"part of a byte-order mark", "\xEF\xBB" + payload(), "parse_error.101"},
        {"a byte-order mark after a blank", " \xEF\xBB\xBF" + payload(), "parse_error.101"},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + payload(), "parse_error.101"},
        {"a number beyond the double range", payload({{"positions", "[0,0,0,1,0,0,0,1,1e400]"}}), "out_of_range.406"},
        {"a negative number beyond it", payload({{"uv0", "[-1.8e308]"}}), "out_of_range.406"},
        {"an index beyond it", payload({{"indices", "[0,1," + repeated("9", 400) + "]"}}), "out_of_range.406"},
        {"a repeated member", replaced(payload(), "{", "{\"uv1\":null,"), "Duplicate JSON key"},
        {"a member repeated at the end", replaced(payload(), "}}", "},\"indices\":[0,1,2]}"), "Duplicate JSON key"},
        {"a repeated group member", payload({{"groups", groupsWith("\"count\":6")}}), "Duplicate JSON key"},
        {"a repeated motion member", payload({{"motion", R"({"assetId":"m","samples":2,"rate":24,"rate":24})"}}),
         "Duplicate JSON key"},
        {"a member repeated through an escape", replaced(payload(), "{", "{\"\\u0075v1\":null,"), "Duplicate JSON key"},
        {"nesting too deep", payload({{"normals", repeated("[", 600) + repeated("]", 600)}}), "JSON nesting too deep"},
        // A JSON error anywhere wins over a schema error before it.
        {"an unknown member, then a trailing comma", replaced(payload({{"colors", "[]"}}), "[]}", "[],}"),
         "parse_error.101"},
        {"a missing member, then a number beyond range",
         payload({{"uv0", ""}, {"motion", R"({"assetId":"m","samples":2,"rate":1e400})"}}), "out_of_range.406"},
        {"a short array, then a repeated key",
         payload({{"positions", "[0]"}, {"motion", R"({"assetId":"m","samples":2,"rate":1,"rate":1})"}}),
         "Duplicate JSON key"},
        {"a wrong type, then a NUL after the payload", payload({{"normals", "true"}}) + nul,
         "Unexpected data after JSON value"},
        {"not an object, then more text", "[] []", "parse_error.101"},
    };
}

// Texts that parse but break the schema. The message ends in the JSON pointer of the offending
// value, and nothing follows "at " when the fault lies with the root. Unknown and missing members
// are reported at the object that holds them, not at the member.
std::vector<BrokenCase> schemaErrors() {
    // Members are checked in name order: with "aaa" and a bad groups, the unknown member comes
    // first and the root is reported, while with "zzz" the groups come first. Nullable arrays
    // report a bad element at the array itself, so `[0,null]` in normals gives /normals, whereas a
    // null ninth position gives /positions/8.
    std::vector<BrokenCase> cases = {
        {"an array", "[]", "Schema mismatch at "},
        {"null", "null", "Schema mismatch at "},
        {"a number", "1", "Schema mismatch at "},
        {"a string", "\"payload\"", "Schema mismatch at "},
        {"an empty object", "{}", "Schema mismatch at "},
        {"an unknown member", payload({{"colors", "[]"}}), "Schema mismatch at "},
        {"an unknown member sorted before an invalid one", payload({{"aaa", "0"}, {"groups", "7"}}),
         "Schema mismatch at "},
        {"an invalid member sorted before an unknown one", payload({{"zzz", "0"}, {"groups", "7"}}),
         "Schema mismatch at /groups"},
        {"an unknown group member", payload({{"groups", groupsWith("\"name\":0")}}), "Schema mismatch at /groups/0"},
        {"an unknown motion member", payload({{"motion", R"({"assetId":"m","samples":2,"rate":1,"fps":24})"}}),
         "Schema mismatch at /motion"},
        {"null positions", payload({{"positions", "null"}}), "Schema mismatch at /positions"},
        {"positions as an object", payload({{"positions", "{}"}}), "Schema mismatch at /positions"},
        {"a position as a string", payload({{"positions", "[\"1\",0,0,1,0,0,0,1,0]"}}),
         "Schema mismatch at /positions/0"},
        {"a position as null", payload({{"positions", "[0,0,0,1,0,0,0,1,null]"}}), "Schema mismatch at /positions/8"},
        {"normals as a boolean", payload({{"normals", "true"}}), "Schema mismatch at /normals"},
        {"a normal as null", payload({{"normals", "[0,null]"}}), "Schema mismatch at /normals"},
        {"uv0 as a string", payload({{"uv0", "\"a\""}}), "Schema mismatch at /uv0"},
        {"uv1 as an object", payload({{"uv1", "{}"}}), "Schema mismatch at /uv1"},
        {"a tangent as an array", payload({{"tangents", "[[]]"}}), "Schema mismatch at /tangents"},
        {"an index as a string", payload({{"indices", "[0,1,\"2\"]"}}), "Schema mismatch at /indices/2"},
        {"null indices", payload({{"indices", "null"}}), "Schema mismatch at /indices"},
        {"groups as an object", payload({{"groups", "{}"}}), "Schema mismatch at /groups"},
        {"a group as a number", payload({{"groups", "[1]"}}), "Schema mismatch at /groups/0"},
        {"a group as null", payload({{"groups", R"([{"start":0,"count":6,"materialSlot":0},null])"}}),
         "Schema mismatch at /groups/1"},
        {"an empty group", payload({{"groups", "[{}]"}}), "Schema mismatch at /groups/0"},
        {"a group without materialSlot", payload({{"groups", R"([{"start":0,"count":6}])"}}),
         "Schema mismatch at /groups/0"},
        {"a start as a string", payload({{"groups", R"([{"start":"0","count":6,"materialSlot":0}])"}}),
         "Schema mismatch at /groups/0/start"},
        {"null motion", payload({{"motion", "null"}}), "Schema mismatch at /motion"},
        {"motion as an array", payload({{"motion", "[]"}}), "Schema mismatch at /motion"},
        {"motion as a string", payload({{"motion", "\"m\""}}), "Schema mismatch at /motion"},
        {"motion without samples", payload({{"motion", R"({"assetId":"m","rate":1})"}}), "Schema mismatch at /motion"},
        {"samples as a boolean", payload({{"motion", R"({"assetId":"m","samples":true,"rate":1})"}}),
         "Schema mismatch at /motion/samples"},
        {"rate as a string", payload({{"motion", R"({"assetId":"m","samples":2,"rate":"24"})"}}),
         "Schema mismatch at /motion/rate"},
        {"an ID as a number", payload({{"motion", motionWithId("12")}}), "Schema mismatch at /motion/assetId"},
        {"an ID as null", payload({{"motion", motionWithId("null")}}), "Schema mismatch at /motion/assetId"},
        {"eight positions", payload({{"positions", "[0,0,0,1,0,0,0,1]"}}), "Schema mismatch at /positions"},
        {"no positions", payload({{"positions", "[]"}}), "Schema mismatch at /positions"},
        {"two indices", payload({{"indices", "[0,1]"}}), "Schema mismatch at /indices"},
        {"an empty ID", payload({{"motion", motionWithId("\"\"")}}), "Schema mismatch at /motion/assetId"},
        {"an ID of 129 code points", payload({{"motion", motionWithId("\"" + repeated("\xC3\xA9", 129) + "\"")}}),
         "Schema mismatch at /motion/assetId"},
        {"an ID holding a line feed", payload({{"motion", motionWithId(R"("a\nb")")}}),
         "Schema mismatch at /motion/assetId"},
        {"an ID holding U+001F", payload({{"motion", motionWithId(R"("\u001f")")}}),
         "Schema mismatch at /motion/assetId"},
        {"an ID holding U+0000", payload({{"motion", motionWithId(R"("a\u0000")")}}),
         "Schema mismatch at /motion/assetId"},
    };
    // Removes the members one at a time. Motion is left out because a payload without it is valid.
    // The name is missing from the object, so the pointer is that of the root.
    for (const auto& [name, value] : everyMember())
        if (name != "motion") cases.push_back({"no " + name, payload({{name, ""}}), "Schema mismatch at "});
    // Numbers just outside what the schema's integers and rate allow.
    const std::pair<const char*, const char*> indices[] = {{"-1", "/indices/1"},
                                                           {"1.5", "/indices/1"},
                                                           {"-0.5", "/indices/1"},
                                                           {"1e-7", "/indices/1"},
                                                           {"9007199254740992", "/indices/1"},
                                                           {"1e300", "/indices/1"},
                                                           {"18446744073709551616", "/indices/1"}};
    // The bad number goes in the middle of `[0,...,2]`, which keeps three indices: the array is
    // long enough and the fault must be found at element 1. 9007199254740992 is 2^53, one above
    // the largest accepted integer.
    for (const auto& [number, pointer] : indices)
        cases.push_back({std::string("index ") + number, payload({{"indices", std::string("[0,") + number + ",2]"}}),
                         std::string("Schema mismatch at ") + pointer});
    // Start and materialSlot may be zero but count may not, so `-0` passes as a start among the
    // valid cases and fails here as a count. Fractions are refused rather than rounded: 0.9 does
    // not become 1.
    const std::pair<const char*, const char*> groupMembers[] = {
        {R"("start":-1,"count":6,"materialSlot":0)", "/groups/0/start"},
        {R"("start":0.5,"count":6,"materialSlot":0)", "/groups/0/start"},
        {R"("start":0,"count":0,"materialSlot":0)", "/groups/0/count"},
        {R"("start":0,"count":-0,"materialSlot":0)", "/groups/0/count"},
        {R"("start":0,"count":0.9,"materialSlot":0)", "/groups/0/count"},
        {R"("start":0,"count":2.5,"materialSlot":0)", "/groups/0/count"},
        {R"("start":0,"count":9007199254740992,"materialSlot":0)", "/groups/0/count"},
        {R"("start":0,"count":6,"materialSlot":1.5)", "/groups/0/materialSlot"},
        {R"("start":0,"count":6,"materialSlot":-1)", "/groups/0/materialSlot"}};
    for (const auto& [members, pointer] : groupMembers)
        cases.push_back({std::string("group ") + members, payload({{"groups", std::string("[{") + members + "}]"}}),
                         std::string("Schema mismatch at ") + pointer});
    // Samples run from 2 to 121, so 1 and 122 are the nearest misses. The rate must be above zero:
    // 4.9e-324 passes among the valid cases, while 1e-400 rounds to zero as a double and fails as
    // 0 does.
    const std::pair<const char*, const char*> motionMembers[] = {
        {R"("samples":1,"rate":24)", "/motion/samples"},   {R"("samples":122,"rate":24)", "/motion/samples"},
        {R"("samples":2.5,"rate":24)", "/motion/samples"}, {R"("samples":1e300,"rate":24)", "/motion/samples"},
        {R"("samples":2,"rate":0)", "/motion/rate"},       {R"("samples":2,"rate":-0.0)", "/motion/rate"},
        {R"("samples":2,"rate":-1)", "/motion/rate"},      {R"("samples":2,"rate":1e-400)", "/motion/rate"}};
    // The assetId is supplied here and is valid, which leaves the listed members as the one
    // possible fault.
    for (const auto& [members, pointer] : motionMembers)
        cases.push_back({std::string("motion ") + members,
                         payload({{"motion", std::string(R"({"assetId":"m",)") + members + "}"}}),
                         std::string("Schema mismatch at ") + pointer});
    return cases;
}

TEST(MeshPayloadReader, BrokenPayloadsFailAsTheDocumentsWayDoes) {
    for (const auto& cases : {jsonErrors(), schemaErrors()})
        for (const BrokenCase& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_FALSE(expectSameOutcome(c.text));
            // Reads the text again, this time to compare the message with the one written in the
            // table. `expectSameOutcome` shows that both ways agree, but not that they fail for
            // the reason the case is named after. A text that throws nothing needs no extra check
            // here, because the expectation above has already failed.
            try {
                readMeshPayload(c.text);
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
                if (c.message.starts_with("Schema mismatch at ")) {
                    // A search for part of the message is too weak for pointers: "Schema mismatch
                    // at /groups" is also found in "Schema mismatch at /groups/0/start". The full
                    // comparison tells the two apart.
                    EXPECT_EQ(std::string(e.what()), c.message) << "the case fails elsewhere than it means to";
                }
            }
        }
}

// Replaces a number or a member name of `text` by one near a limit of the
// schema or of the parser: mutants that mostly stay JSON and probe the
// schema's checks, where byte edits mostly probe the parser's.
std::string tokenMutated(std::string text, std::mt19937& random) {
    // The values sit on both sides of the limits: 121 and 122 for samples, 2^53 - 1 and 2^53 for
    // integers, 1e400 and 1e-400 for doubles. The rest are of a wrong type for some of the places
    // they can land in.
    static const std::vector<std::string> values = {"-1",
                                                    "0",
                                                    "-0",
                                                    "1",
                                                    "2",
                                                    "3",
                                                    "121",
                                                    "122",
                                                    "1.5",
                                                    "2.0",
                                                    "-0.0",
                                                    "3e0",
                                                    "1e400",
                                                    "1e-400",
                                                    "5e-324",
                                                    "9007199254740991",
                                                    "9007199254740992",
                                                    "18446744073709551616",
                                                    "\"1\"",
                                                    "null",
                                                    "true",
                                                    "[]",
                                                    "{}",
                                                    "[0]"};
    // Putting one known name in place of another yields repeated and missing members in one edit.
    // The last entry is `rate` written with an escape, which names the same member in a spelling
    // of its own.
    static const std::vector<std::string> names = {
        "\"positions\"", "\"normals\"", "\"uv0\"",   "\"uv1\"",       "\"tangents\"",     "\"indices\"",
        "\"groups\"",    "\"motion\"",  "\"start\"", "\"count\"",     "\"materialSlot\"", "\"assetId\"",
        "\"samples\"",   "\"rate\"",    "\"extra\"", "\"\\u0072ate\""};
    // A stretch of the text, as offset and length, with a flag that says which list its
    // replacement is drawn from.
    struct Token {
        std::size_t at, length;
        bool name;
    };
    std::vector<Token> tokens;
    // Collects strings and numbers in one pass. A string ends at the next quote, with no allowance
    // for an escaped quote: neither the payloads nor the replacement lists contain one. An
    // unclosed string ends the scan, and the tokens found up to there are kept.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '"') {
            const std::size_t close = text.find('"', i + 1);
            if (close == std::string::npos) break;
            // A string followed by a colon, with blanks allowed between, is a member name. Any
            // other string is a value, such as the motion's ID, and is replaced from the values.
            const std::size_t next = text.find_first_not_of(" \t\r\n", close + 1);
            tokens.push_back({i, close + 1 - i, next != std::string::npos && text[next] == ':'});
            i = close + 1;
        } else if (text[i] == '-' || (text[i] >= '0' && text[i] <= '9')) {
            // Takes the whole run of number characters, so `1e-3` is replaced as one token and not
            // in pieces. The run includes the character at `i`, which makes the length at least 1
            // and moves the scan forward.
            const std::size_t end = text.find_first_not_of("0123456789+-.eE", i);
            tokens.push_back({i, (end == std::string::npos ? text.size() : end) - i, false});
            i += tokens.back().length;
        } else {
            ++i;
        }
    }
    // Also keeps the modulo below from dividing by zero.
    if (tokens.empty()) return text;
    // The engine's output is used directly, with a modulo, because the standard fixes the sequence
    // of `std::mt19937` but not the results of its distributions. The choices made here thus
    // repeat on every platform.
    const Token& token = tokens[random() % tokens.size()];
    const std::vector<std::string>& choices = token.name ? names : values;
    return text.replace(token.at, token.length, choices[random() % choices.size()]);
}

TEST(MeshPayloadReader, MutatedPayloadsEndAsTheDocumentsWayEnds) {
    // The first payload is compact and fills all the attributes. The second has a byte-order mark,
    // tab-indented lines and, since nlohmann::json writes its objects sorted by key, another
    // member order.
    const std::string payloads[] = {
        payload({{"uv1", "[0.5,-0.25,1e-3,2E+1,0,1,1,1]"}, {"tangents", "[1,0,0,1,1,0,0,1,1,0,0,-1,1,0,0,-1]"}}),
        "\xEF\xBB\xBF" + Json::parse(payload()).dump(1, '\t') + "\n"};
    for (const std::string& original : payloads) {
        // Mutants of a payload that the direct reader declines from the start would say little
        // about it, so the original has to be taken first.
        ASSERT_TRUE(readMeshPayloadDirect(original));
        // A fixed seed makes a failure repeatable, and creating the engine inside the loop gives
        // both payloads the same starting state.
        std::mt19937 random(20260104);
        int valid = 0, direct = 0;
        for (int c = 0; c < 3000; ++c) {
            std::string text = original;
            // One or two token edits, the second made on the result of the first, so a mutant can
            // hold two faults whose order of reporting matters.
            for (int edits = 1 + static_cast<int>(random() % 2); edits > 0; --edits) text = tokenMutated(text, random);
            // Byte edits come after the token edits, on even mutants. The other half is left with
            // token edits alone, which keeps many of the texts valid JSON. This order also means
            // that the token scan never meets damaged strings.
            if (c % 2 == 0) text = test::mutated(text, random);
            SCOPED_TRACE(::testing::Message() << "mutant " << c << ": " << text);
            valid += expectSameOutcome(text);
            direct += readMeshPayloadDirect(text).has_value();
            // Stops at the first mutant that fails, as its number and text are in the trace and
            // later failures would bury it.
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(valid, 100);   // the mutants reach the reads as well as the errors
        EXPECT_GT(direct, 100);  // and the direct reader takes most of what is valid
    }
}

}  // namespace
}  // namespace vr

/*
 * Tests which JSON values conform to a schema node and which JSON Pointer the Error carries when
 * one does not. Tables of small nodes and values go through check() by way of failurePointer(),
 * which turns the outcome into an optional pointer to compare. The pattern matchers are compared
 * with std::regex on short strings; megabyte strings and deeply nested values are then checked
 * inside onSmallStack(), where deep recursion would run out of stack. The shared schemas value is
 * only read or copied.
 */
#include "core/error.h"
#include "core/json_io.h"
#include "core/schema.h"
#include "core/schema_check.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <tuple>

namespace vr {
namespace {

// The pointer of the mismatch that `check` reports, after checking the
// error's other fields; nullopt when the value conforms.
std::optional<std::string> failurePointer(const Json& node, const Json& value, const std::string& pointer = "") {
    try {
        // Another kind of exception, such as the JSON library's own, passes through this helper,
        // so it cannot be taken for a mismatch.
        check(node, value, pointer);
        return std::nullopt;
    } catch (const Error& e) {
        // These have to be EXPECT macros: ASSERT returns without a value, which does not compile
        // in a function with a result. The pointer is returned even when one of them fails.
        EXPECT_EQ(e.code, "SCHEMA_INVALID");
        EXPECT_EQ(std::string(e.what()), "Schema mismatch at " + e.sourcePointer);
        EXPECT_FALSE(e.recoverable);
        return e.sourcePointer;
    }
}

// Counts copies, not characters: 128 copies of U+00E9 are 256 bytes but 128 code points, which is
// what the ID length rows depend on.
std::string repeat(const std::string& part, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += part;
    return out;
}

// Runs `work` on a thread with a 1 MiB stack, a small one for a worker thread.
void onSmallStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 1 << 20), 0);
    pthread_t thread;
    // Without captures the lambda converts to the plain function pointer that pthread_create
    // takes; the work itself travels through the void pointer.
    auto body = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)), 0);
    // The join has to come before the return, because the thread uses work, and what work captured
    // by reference, from the caller's stack.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// An empty failsAt is a mismatch at the root and not the same as nullopt. The node stays text
// until its row runs.
struct KeywordCase {
    const char* node;
    Json value;
    std::optional<std::string> failsAt;  // nullopt: conforms
};

const char* const closedObject =
    R"({"type":"object","properties":{"a":{"type":"integer"},"z":{"type":"integer"}},"required":["a"],
        "additionalProperties":false})";
// An array of closed objects inside an object, so a reported pointer has to gain a name, an index
// and another name, as in /list/10/b.
const char* const nestedArrays =
    R"({"type":"object","required":[],"additionalProperties":false,"properties":{"list":{"type":"array",
        "items":{"type":"object","required":[],"additionalProperties":false,"properties":{"b":{"type":"null"}}}}}})";
// Member m is null or a closed object with an integer k. A wrong k is reported at /m, where the
// anyOf stands, not at /m/k.
const char* const nullableRecord =
    R"({"type":"object","required":["m"],"additionalProperties":false,"properties":{"m":{"anyOf":[
        {"type":"object","required":["k"],"additionalProperties":false,"properties":{"k":{"type":"integer"}}},
        {"type":"null"}]}}})";

// Rows with two mistakes fix the order of the checks. In {"a":1,"z":"x","_":1} the unknown name _
// (0x5F) sorts before z (0x7A), so the root is reported; with ~ (0x7E) instead, the bad z comes
// first and the result is /z.
TEST(SchemaCheck, KeywordRules) {
    // The characters U+00E9, U+65E5 and U+1F600 take 2 + 3 + 4 = 9 bytes yet count as 3, just
    // within maxLength. Inside an anyOf an unsupported pattern only makes its own alternative
    // fail: "y" gets through as a plain string, and without a second alternative even "x" is
    // refused against "^x$".
    const std::vector<KeywordCase> cases = {
        // integer: integral, finite and within 2^53 - 1, whatever the number's kind
        {R"({"type":"integer"})", parse("2"), std::nullopt},
        {R"({"type":"integer"})", parse("2.0"), std::nullopt},
        {R"({"type":"integer"})", parse("-0.0"), std::nullopt},
        {R"({"type":"integer"})", parse("2.5"), ""},
        {R"({"type":"integer"})", parse("1e300"), ""},
        {R"({"type":"integer"})", parse("9007199254740991"), std::nullopt},
        {R"({"type":"integer"})", parse("-9007199254740991"), std::nullopt},
        {R"({"type":"integer"})", parse("9007199254740992"), ""},
        {R"({"type":"integer"})", parse("-9007199254740992"), ""},
        {R"({"type":"integer"})", parse("18446744073709551615"), ""},
        {R"({"type":"integer"})", parse("\"2\""), ""},
        {R"({"type":"integer"})", Json(std::numeric_limits<double>::infinity()), ""},
        {R"({"type":"number"})", parse("1e300"), std::nullopt},
        {R"({"type":"number"})", parse("-0.5"), std::nullopt},
        {R"({"type":"number"})", Json(std::numeric_limits<double>::quiet_NaN()), ""},
        {R"({"type":"number"})", parse("true"), ""},
        // bounds, compared as doubles
        {R"({"type":"integer","minimum":1,"maximum":3})", parse("1"), std::nullopt},
        {R"({"type":"integer","minimum":1,"maximum":3})", parse("3.0"), std::nullopt},
        {R"({"type":"integer","minimum":1,"maximum":3})", parse("0"), ""},
        {R"({"type":"integer","minimum":1,"maximum":3})", parse("4"), ""},
        {R"({"type":"number","exclusiveMinimum":0,"exclusiveMaximum":1})", parse("0"), ""},
        {R"({"type":"number","exclusiveMinimum":0,"exclusiveMaximum":1})", parse("1e-300"), std::nullopt},
        {R"({"type":"number","exclusiveMinimum":0,"exclusiveMaximum":1})", parse("1"), ""},
        {R"({"type":"number","minimum":-32})", parse("-32.000001"), ""},
        // lengths count code points: bytes that are not continuation bytes
        {R"({"type":"string","minLength":1,"maxLength":3})", "", ""},
        {R"({"type":"string","minLength":1,"maxLength":3})", "abc", std::nullopt},
        {R"({"type":"string","minLength":1,"maxLength":3})", "abcd", ""},
        {R"({"type":"string","minLength":1,"maxLength":3})", "\u00e9\u65e5\U0001F600", std::nullopt},
        {R"({"$ref":"#/$defs/ID"})", repeat("\u00e9", 128), std::nullopt},
        {R"({"$ref":"#/$defs/ID"})", repeat("\u00e9", 129), ""},
        {R"({"$ref":"#/$defs/ID"})", "line\nfeed", ""},
        {R"({"$ref":"#/$defs/ID"})", "del\x7f", std::nullopt},
        {R"({"$ref":"#/$defs/ID"})", parse("7"), ""},
        // other types; an unknown type name and "format" constrain nothing
        {R"({"type":"boolean"})", parse("false"), std::nullopt},
        {R"({"type":"boolean"})", parse("0"), ""},
        {R"({"type":"null"})", parse("null"), std::nullopt},
        {R"({"type":"null"})", parse("{}"), ""},
        {R"({"type":"decimal"})", parse("[]"), std::nullopt},
        {R"({"type":"string","format":"date-time"})", "yesterday", std::nullopt},
        {R"({})", parse(R"({"any":[1,{"thing":null}]})"), std::nullopt},
        // const and enum use the library's equality: 1 equals 1.0, deeply
        {R"({"const":1})", parse("1.0"), std::nullopt},
        {R"({"const":1})", parse("true"), ""},
        {R"({"const":{"a":[1]}})", parse(R"({"a":[1.0]})"), std::nullopt},
        {R"({"const":{"a":[1]}})", parse(R"({"a":[1,2]})"), ""},
        {R"({"enum":["x",2]})", parse("2.0"), std::nullopt},
        {R"({"enum":["x",2]})", "y", ""},
        {R"({"const":"a","type":"integer"})", "a", ""},
        // arrays: counts, then elements in order at "/" + index
        {R"({"type":"array","items":{"type":"integer"},"minItems":1,"maxItems":2})", parse("[]"), ""},
        {R"({"type":"array","items":{"type":"integer"},"minItems":1,"maxItems":2})", parse("[1,2]"), std::nullopt},
        {R"({"type":"array","items":{"type":"integer"},"minItems":1,"maxItems":2})", parse("[1,2,3]"), ""},
        {R"({"type":"array","items":{"type":"integer"},"minItems":1,"maxItems":2})", parse(R"([1,"x"])"), "/1"},
        {R"({"type":"array","items":{"type":"integer"}})", parse(R"({"0":1})"), ""},
        {nestedArrays, parse(R"({"list":[{"b":null},{},{},{},{},{},{},{},{},{},{"b":1}]})"), "/list/10/b"},
        {nestedArrays, parse(R"({"list":[{"b":null,"c":null}]})"), "/list/0"},
        // objects: required names first, then members in byte order of their names
        {closedObject, parse(R"({"a":1})"), std::nullopt},
        {closedObject, parse(R"({"z":1})"), ""},
        {closedObject, parse(R"({"a":1,"zz":1})"), ""},
        {closedObject, parse(R"({"a":"x","zz":1})"), "/a"},
        {closedObject, parse(R"({"a":1,"z":"x","_":1})"), ""},
        {closedObject, parse(R"({"a":1,"z":"x","~":1})"), "/z"},
        {closedObject, parse("[]"), ""},
        {R"({"type":"object","properties":{},"required":[],"additionalProperties":true})", parse(R"({"z":1})"), ""},
        // anyOf: the first alternative that conforms wins; otherwise it fails at its own pointer
        {R"({"anyOf":[{"type":"integer"},{"type":"string"}]})", "s", std::nullopt},
        {R"({"anyOf":[]})", parse("null"), ""},
        {nullableRecord, parse(R"({"m":null})"), std::nullopt},
        {nullableRecord, parse(R"({"m":{"k":1}})"), std::nullopt},
        {nullableRecord, parse(R"({"m":{"k":"x"}})"), "/m"},
        {nullableRecord, parse(R"({"m":{"k":1,"extra":0}})"), "/m"},
        {R"({"anyOf":[{"type":"string","pattern":"^x$"},{"type":"string"}]})", "y", std::nullopt},
        {R"({"anyOf":[{"type":"string","pattern":"^x$"}]})", "x", ""},
        // "$ref" ends the check: nothing else of its node is looked at
        {R"({"$ref":"#/$defs/Vec2","type":"string"})", parse("[1,2]"), std::nullopt},
        {R"({"$ref":"#/$defs/Vec2"})", parse("[1]"), ""},
        {R"({"$ref":"#/$defs/Rational"})", parse(R"({"numerator":1,"denominator":0})"), "/denominator"},
    };
    for (const auto& [node, value, failsAt] : cases) {
        SCOPED_TRACE(std::string(node) + " against " + value.dump(-1, ' ', true, Json::error_handler_t::replace));
        EXPECT_EQ(failurePointer(parse(node), value), failsAt);
    }
}

TEST(SchemaCheck, GivenPointerPrefixesTheReportedOne) {
    EXPECT_EQ(failurePointer(parse(R"({"type":"array","items":{"type":"null"}})"), parse("[null,0]"), "/frames"),
              "/frames/1");
}

// An Error for the root keeps an empty string as its pointer, which its JSON form turns into null.
// The message then ends in a blank.
TEST(SchemaCheck, RootMismatchHasAnEmptyPointerAndANullSourcePointer) {
    try {
        validate("Rational", parse("[]"));
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Schema mismatch at ");
        EXPECT_EQ(e.json("")["sourcePointer"], nullptr);
    }
}

// failurePointer() does not fit here, since it expects SCHEMA_INVALID. The value matches "^x$",
// while "[" is not a valid expression at all, yet both end in the same Error: the text of the
// pattern decides, not the value.
TEST(SchemaCheck, UnknownPatternIsAContractConflictWithoutPointer) {
    for (const char* pattern : {"^x$", "[", "^[a-f0-9]{64}"}) {
        try {
            check(Json({{"type", "string"}, {"pattern", pattern}}), "x", "/at");
            ADD_FAILURE() << "accepted " << pattern;
        } catch (const Error& e) {
            EXPECT_EQ(e.code, "CONTRACT_CONFLICT");
            EXPECT_EQ(std::string(e.what()), "Unsupported schema regex");
            EXPECT_EQ(e.sourcePointer, "");
        }
    }
}

TEST(SchemaCheck, UnknownDefinitionNameIsTheLibrarysOutOfRangeError) {
    EXPECT_THROW(validate("Nothing", Json()), nlohmann::json::out_of_range);
}

// Some subjects contain a lone 0xC3, which is not valid UTF-8 and makes a default dump() throw.
// The replace handler writes U+FFFD for it, and control characters come out as escapes.
std::string printable(const std::string& bytes) {
    return Json(bytes).dump(-1, ' ', true, Json::error_handler_t::replace);
}

// Every string over `alphabet` of at most `maxLength` characters.
std::vector<std::string> allStrings(const std::string& alphabet, std::size_t maxLength) {
    // The list is also the queue: each string that is short enough appends its extensions at the
    // end. Indexing is needed because push_back may move the elements. Eight characters up to
    // length 4 give 1 + 8 + 64 + 512 + 4096 = 4681 strings.
    std::vector<std::string> strings = {""};
    for (std::size_t start = 0; start < strings.size(); ++start)
        if (strings[start].size() < maxLength)
            for (char c : alphabet) strings.push_back(strings[start] + c);
    return strings;
}

// Short subjects of exactly `length` bytes of `valid`, with each probe
// character at the first, a middle and the last place, and neighbouring lengths.
std::vector<std::string> fixedLengthProbes(char valid, std::size_t length, const std::string& probes) {
    std::vector<std::string> subjects = {"", std::string(length - 1, valid), std::string(length, valid),
                                         std::string(length + 1, valid), std::string(length, valid) + "\n",
                                         "\n" + std::string(length, valid)};
    for (char probe : probes)
        for (std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
            // The probe replaces a character, so the length stays right and the probe alone
            // decides. For length 64 the places are 0, 32 and 63.
            std::string subject(length, valid);
            subject[at] = probe;
            subjects.push_back(subject);
        }
    return subjects;
}

// The hand-written matchers against the library's ECMAScript search, which
// is reliable on subjects this short.
TEST(SchemaCheck, PatternsAgreeWithTheStandardLibrarysSearch) {
    // Many of these are neighbours of character ranges: / and : around the digits, @ and [ around
    // the capitals, the backquote and { around the small letters, g and G after the hexadecimal
    // letters.
    const std::string boundaries = "aAzZ09fgFG_-/:.~`@[{\\\n\r\x1f\x7f\xc3\xa9";
    struct Corpus {
        const char* definition;
        std::vector<std::string> subjects;
    };
    // The lengths 8 and 10 are given because those alphabets contain a NUL, where a bare literal
    // would be cut off.
    const std::vector<Corpus> corpora = {
        {"ID", allStrings(std::string("a \x1f\x7f\xc3\n\r\0", 8), 4)},
        {"SHA256", fixedLengthProbes('a', 64, boundaries)},
        {"RelativePath", allStrings(std::string("/.\\:Ab\n\r\0\xc3", 10), 4)},
        {"RelativePath", allStrings("/.a\\\n", 5)},
        {"JsonPointer", allStrings("/~012a\n", 4)},
    };
    for (const auto& [definition, subjects] : corpora) {
        // A copy, because the length keywords are taken out of it: std::regex knows only the
        // pattern and could not account for a subject refused for its length. Erasing an absent
        // key does nothing.
        Json node = schemas["$defs"][definition];
        node.erase("minLength");
        node.erase("maxLength");
        const std::regex expression(node["pattern"].get<std::string>(), std::regex::ECMAScript);
        for (const auto& subject : subjects)
            ASSERT_EQ(!failurePointer(node, subject).has_value(), std::regex_search(subject, expression))
                << definition << " on " << printable(subject);
    }
    const Json token = schemas["$defs"]["BridgeSession"]["properties"]["token"];
    const std::regex tokenExpression(token["pattern"].get<std::string>(), std::regex::ECMAScript);
    for (const auto& subject : fixedLengthProbes('Q', 43, boundaries))
        ASSERT_EQ(!failurePointer(token, subject).has_value(), std::regex_search(subject, tokenExpression))
            << printable(subject);
}

// Each subject is about as large as the whole thread stack, so a matcher that took a stack frame
// per character could not finish.
TEST(SchemaCheck, MebibyteSubjectsAreMatchedOnASmallStack) {
    constexpr std::size_t size = 1 << 20;
    auto pattern = [](const std::string& definition) {
        return Json({{"type", "string"}, {"pattern", schemas["$defs"][definition]["pattern"]}});
    };
    const Json token = schemas["$defs"]["BridgeSession"]["properties"]["token"];
    // Planted flaws stand in the last bytes, so a forward scan has to cross the whole subject to
    // find them. The other refused subjects fail by length alone.
    const std::vector<std::tuple<Json, std::string, bool>> cases = {
        {pattern("ID"), std::string(size, 'a'), true},
        {pattern("ID"), std::string(size - 1, 'a') + "\n", false},
        {pattern("SHA256"), std::string(size, 'a'), false},
        {pattern("RelativePath"), repeat("dir/", size / 4) + "file", true},
        {pattern("RelativePath"), repeat("dir/", size / 4) + "..", false},
        {pattern("RelativePath"), repeat("dir/", size / 4) + "\\", false},
        {pattern("JsonPointer"), repeat("/a~1", size / 4), true},
        {pattern("JsonPointer"), repeat("/a~1", size / 4) + "~2", false},
        {token, std::string(size, 'a'), false},
    };
    onSmallStack([&] {
        for (const auto& [node, subject, conforms] : cases)
            EXPECT_EQ(!failurePointer(node, subject).has_value(), conforms) << node["pattern"];
    });
}

// parse() accepts 512 levels of nesting; no such value may exhaust a small stack.
TEST(SchemaCheck, DeepestParsableValuesAreSafeOnASmallStack) {
    const std::size_t depth = maxJsonDepth;
    const Json deepArray = parse(std::string(depth, '[') + std::string(depth, ']'));
    std::string objectText;
    for (std::size_t i = 0; i < depth; ++i) objectText += R"({"nodes":)";
    const Json deepObject = parse(objectText + "0" + std::string(depth, '}'));
    Json event = parse(R"({"schemaVersion":"0.6.0","sessionId":"s","eventId":1,"jobId":null,"kind":"progress"})");
    // Attached after parsing, since the event's own braces would make the text depth + 1 levels
    // deep, one more than parse() accepts.
    event["payload"] = deepObject;
    onSmallStack([&] {
        // Payload contents are unconstrained, so the event conforms at full depth. In the last
        // case the outer array's only element is itself an array of one, too short for a Vec3,
        // which gives /0 and not /0/0.
        EXPECT_EQ(failurePointer(schemas["$defs"]["Event"], event), std::nullopt);
        EXPECT_EQ(failurePointer(schemas["$defs"]["Scene"], deepArray), "");
        EXPECT_EQ(failurePointer(schemas["$defs"]["Command"], deepObject), "");
        EXPECT_EQ(failurePointer(parse(R"({"type":"array","items":{"$ref":"#/$defs/Vec3"}})"), deepArray), "/0");
    });
}

}  // namespace
}  // namespace vr

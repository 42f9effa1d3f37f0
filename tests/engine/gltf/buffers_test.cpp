// Loading buffer data: the BIN chunk, data: uris and catalogued files, each
// holding the declared length before anything is allocated from it.
#include "documents.h"

#include "support/expect_error.h"

#include <gtest/gtest.h>

namespace vr::gltf {
namespace {

using test::expectError;
using test::GlbBuilder;
using Json = nlohmann::json;

void expectLoadFails(Document& doc, const FetchBuffer& fetch = nullptr) {
    expectError([&] { loadBuffers(doc, fetch); }, "PACKAGE_INVALID", "GLB buffers/validation failed");
}

// A document with the given buffers and one float accessor over buffer 0.
std::string withBuffers(const Json& buffers) {
    // View 0 covers the first 8 bytes of buffer 0, which the two floats fill exactly. A caller's
    // buffer 0 must therefore declare at least 8 bytes for validate to pass.
    Json document = {{"asset", {{"version", "2.0"}}},
                     {"buffers", buffers},
                     {"bufferViews", {{{"buffer", 0}, {"byteLength", 8}}}},
                     {"accessors", {{{"bufferView", 0}, {"componentType", 5126}, {"count", 2}, {"type", "SCALAR"}}}}};
    return document.dump();
}

// Both values are exact in binary, so tests can compare them for equality; together they take 8
// bytes.
std::string twoFloats() {
    return test::bytesOf(std::vector<float>{1.5f, -2.0f});
}

float floatAt(const Accessor& accessor, std::uint64_t i) {
    float value;
    readFloats(accessor, i, &value, 1);
    return value;
}

TEST(GltfBuffers, BinChunkServesBufferZero) {
    // The chunk holds 16 bytes, 8 of data and 8 of filler. The buffer points at its start inside
    // glb, 16 bytes before the end, without a copy, so glb must outlive doc.
    std::string glb = test::glbContainer(withBuffers({{{"byteLength", 8}}}), twoFloats() + "padding!");
    Document doc = parse(glb);
    loadBuffers(doc, nullptr);
    EXPECT_TRUE(doc.buffers[0].loaded);
    EXPECT_EQ(doc.buffers[0].data.size(), 8u);  // its first byteLength bytes
    EXPECT_EQ(doc.buffers[0].data.data(), reinterpret_cast<const std::uint8_t*>(glb.data()) + glb.size() - 16);
    validate(doc);
    EXPECT_EQ(floatAt(doc.accessors[0], 1), -2.0f);
}

TEST(GltfBuffers, BinShorterThanTheBufferFails) {
    // 9 is one byte more than the chunk has. 2^40 would become 0 if cut to 32 bits and then pass,
    // so the comparison has to keep all 64.
    for (std::uint64_t length : {std::uint64_t{9}, std::uint64_t{1} << 40}) {
        SCOPED_TRACE(length);
        std::string glb = test::glbContainer(withBuffers({{{"byteLength", length}}}), twoFloats());
        Document doc = parse(glb);
        expectLoadFails(doc);
    }
}

// A buffer without uri and without BIN has no data: loading and validation
// pass, every read of it fails.
TEST(GltfBuffers, BufferWithoutDataStaysUnloaded) {
    // The inputs are a GLB without a BIN chunk, plain JSON text, and a GLB with two buffers whose
    // BIN serves just the first.
    for (const std::string& file :
         {test::glbContainer(withBuffers({{{"byteLength", 8}}})), withBuffers({{{"byteLength", 8}}}),
          test::glbContainer(withBuffers({{{"byteLength", 8}}, {{"byteLength", 8}}}), twoFloats())}) {
        Document doc = parse(file);
        if (doc.buffers.size() == 2) doc.bufferViews[0].buffer = 1;  // the second buffer never takes BIN
        loadBuffers(doc, nullptr);
        validate(doc);
        EXPECT_FALSE(doc.buffers.back().loaded);
        EXPECT_FALSE(viewBytes(doc, 0));
        expectError([&] { floatAt(doc.accessors[0], 0); }, "PACKAGE_INVALID", "Accessor read failed");
    }
}

TEST(GltfBuffers, DataUris) {
    // Eight bytes encode to 12 characters, the last one a "=" that may be dropped. Cutting to 9
    // characters leaves two full groups, 6 bytes, and a lone character that cannot form a byte.
    // Blanks and other characters outside the alphabet are refused, not skipped, and the last two
    // cases lack the ";base64" marker or the comma after it.
    const std::string encoded = test::base64(twoFloats());
    struct Case {
        std::string uri;
        std::uint64_t byteLength;
        bool loads;
    };
    for (const Case& c : std::vector<Case>{
             {"data:application/octet-stream;base64," + encoded, 8, true},
             {"data:application/gltf-buffer;base64," + encoded, 8, true},
             {"data:;base64," + encoded, 8, true},
             {"data:;base64," + test::base64(twoFloats() + "more"), 8, true},  // its first byteLength bytes
             {"data:;base64," + encoded.substr(0, encoded.size() - 1), 8, true},  // padding is optional
             {"data:;base64," + encoded, 9, false},
             {"data:;base64," + encoded, std::uint64_t{1} << 40, false},
             {"data:;base64," + encoded.substr(0, 9), 8, false},
             {"data:;base64,AAAA AAAA" + encoded, 8, false},
             {"data:;base64,AAA*" + encoded, 8, false},
             {"data:application/octet-stream," + encoded, 8, false},
             {"data:application/octet-stream;base64" + encoded, 8, false},
         }) {
        SCOPED_TRACE(c.uri);
        Document doc = parse(withBuffers({{{"byteLength", c.byteLength}, {"uri", c.uri}}}));
        if (!c.loads) {
            expectLoadFails(doc);
            continue;
        }
        loadBuffers(doc, nullptr);
        ASSERT_EQ(doc.buffers[0].data.size(), 8u);
        EXPECT_EQ(floatAt(doc.accessors[0], 0), 1.5f);
        EXPECT_EQ(floatAt(doc.accessors[0], 1), -2.0f);
    }
}

TEST(GltfBuffers, ExternalFilesComeFromTheCatalogue) {
    // The file holds 14 bytes, more than either buffer declares, and each buffer views only its
    // own length from the start.
    auto file = std::make_shared<const std::string>(twoFloats() + "longer");
    std::vector<std::pair<std::string, std::uint64_t>> asked;
    // loadBuffers passes the decoded name and the declared length, so "my%20buf.bin" and "my
    // buf.bin" ask for the same file.
    FetchBuffer fetch = [&](const std::string& uri, std::uint64_t byteLength) {
        asked.emplace_back(uri, byteLength);
        return file;
    };
    Document doc = parse(withBuffers({{{"byteLength", 8}, {"uri", "my%20buf.bin"}},
                                      {{"byteLength", 4}, {"uri", "my buf.bin"}}}));
    loadBuffers(doc, fetch);
    validate(doc);
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::uint64_t>>{{"my buf.bin", 8}, {"my buf.bin", 4}}));
    // Both buffers view the one copy the catalogue holds.
    EXPECT_EQ(doc.buffers[0].data.data(), reinterpret_cast<const std::uint8_t*>(file->data()));
    EXPECT_EQ(doc.buffers[1].data.data(), reinterpret_cast<const std::uint8_t*>(file->data()));
    EXPECT_EQ(doc.buffers[1].data.size(), 4u);
    EXPECT_EQ(floatAt(doc.accessors[0], 1), -2.0f);
}

TEST(GltfBuffers, ExternalFileFailures) {
    // The inner lambda captures the pointer by value, so the bytes stay alive after serve has
    // returned.
    auto serve = [](std::shared_ptr<const std::string> bytes) {
        return [bytes](const std::string&, std::uint64_t) { return bytes; };
    };
    const std::string document = withBuffers({{{"byteLength", 8}, {"uri", "a.bin"}}});
    struct Case {
        const char* name;
        FetchBuffer fetch;
    };
    for (const Case& c : std::vector<Case>{
             {"shorter than byteLength", serve(std::make_shared<const std::string>("1234567"))},
             {"no bytes", serve(nullptr)},
             {"no catalogue", nullptr},
             {"the catalogue throws",
              [](const std::string&, std::uint64_t) -> std::shared_ptr<const std::string> {
                  // An exception from the catalogue does not escape as it is: loadBuffers reports
                  // the same contract error as for missing bytes.
                  throw std::runtime_error("digest mismatch");
              }},
         }) {
        SCOPED_TRACE(c.name);
        Document doc = parse(document);
        expectLoadFails(doc, c.fetch);
    }
    // A declared 2^40 bytes is checked against the file, never allocated.
    Document huge = parse(withBuffers({{{"byteLength", std::uint64_t{1} << 40}, {"uri", "a.bin"}}}));
    expectLoadFails(huge, serve(std::make_shared<const std::string>(twoFloats())));
    // A web address never reaches the catalogue.
    bool asked = false;
    Document doc = parse(withBuffers({{{"byteLength", 8}, {"uri", "https://example.com/a.bin"}}}));
    // This catalogue would return exactly the 8 bytes declared, so the failure can come only from
    // the uri.
    expectLoadFails(doc, [&](const std::string&, std::uint64_t) {
        asked = true;
        return std::make_shared<const std::string>(8, '\0');
    });
    EXPECT_FALSE(asked);
}

TEST(GltfBuffers, DecodeUriOnce) {
    // Decoding is a single pass from left to right: "%2541" gives "%41", not "A", and in "%%41"
    // the first percent sign has no two hex digits after it, so it stays and reading goes on at
    // the next. Malformed escapes are kept as they are. Results such as "../a.bin" are not refused
    // here, so a caller must check the decoded path.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"my%20buf.bin", "my buf.bin"}, {"%2e%2e/a.bin", "../a.bin"}, {"%2E%2E", ".."},
        {"a%00b", std::string("a\0b", 3)}, {"a%5Cb", "a\\b"},        {"%41%42", "AB"},
        {"%2541", "%41"},               {"%", "%"},                   {"%2", "%2"},
        {"%zz", "%zz"},                 {"%%41", "%A"},               {"plain/name.bin", "plain/name.bin"},
    };
    for (const auto& [uri, decoded] : cases) EXPECT_EQ(decodeUri(uri), decoded) << uri;
}

}  // namespace
}  // namespace vr::gltf

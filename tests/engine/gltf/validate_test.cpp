// What validation refuses: each case is one edit of the rich document that
// still parses.
#include "documents.h"

#include "support/expect_error.h"

#include <gtest/gtest.h>

namespace vr::gltf {
namespace {

using test::expectError;
using test::GlbBuilder;
using Json = nlohmann::json;

// Refusals share one code and message, so a test sees that a document was refused but not by which
// rule. A new case should therefore break just the rule it is named after.
void expectInvalid(const Document& doc) {
    expectError([&] { validate(doc); }, "PACKAGE_INVALID", "GLB buffers/validation failed");
}

struct Edit {
    const char* pointer;
    Json value;  // "<erase>" removes the member
};

// The valid cases sit on the permitted side of a rule and catch a validator that is too strict.
struct Case {
    const char* name;
    std::vector<Edit> edits;
    bool valid;
};

// Extra objects some cases point at: a sparse accessor (11) over views of
// its own, and a view-less accessor (12).
GlbBuilder withSparse() {
    GlbBuilder b = test::richDocument();
    // Two one-byte indices replace elements 0 and 2 of three, and the six floats are their two
    // VEC3 values. The views hold 2 and 24 bytes with nothing spare, so an offset of 1 or 4 in the
    // table already overruns them.
    std::size_t indices = b.addView(test::bytesOf(std::vector<std::uint8_t>{0, 2}));
    std::size_t values = b.addView(test::bytesOf(std::vector<float>{1, 2, 3, 4, 5, 6}));
    b.json["accessors"].push_back({{"bufferView", 0},
                                   {"componentType", 5126},
                                   {"count", 3},
                                   {"type", "VEC3"},
                                   {"sparse",
                                    {{"count", 2},
                                     {"indices", {{"bufferView", indices}, {"componentType", 5121}}},
                                     {"values", {{"bufferView", values}}}}}});
    b.json["accessors"].push_back({{"componentType", 5126}, {"count", 3}, {"type", "VEC3"}});
    return b;
}

TEST(GltfValidate, Table) {
    // This primitive has no morph targets while primitive 0 has some; within one mesh the numbers
    // must agree.
    const Json second = {{"attributes", {{"POSITION", 0}}}};
    // Several cases attach accessor 12 to view 0, whose three VEC3 floats take 36 bytes. The huge
    // numbers would wrap in 64-bit arithmetic: 2^62 elements of 12 bytes are 3 x 2^64, which
    // becomes 0, and offset 2^64 - 1 plus 36 becomes 35. Either result would seem to fit the view,
    // so the check must not rely on a plain sum or product.
    const std::vector<Case> cases = {
        {"the rich document", {}, true},
        {"unknown component type", {{"/accessors/2/componentType", 1234}}, false},
        {"unknown type", {{"/accessors/2/type", "VEC9"}}, false},
        {"accessor past its view", {{"/accessors/2/byteOffset", 4}}, false},
        {"accessor offset near 2^64", {{"/accessors/12/bufferView", 0}, {"/accessors/12/byteOffset", 18446744073709551615ull}}, false},
        {"count near 2^62", {{"/accessors/12/bufferView", 0}, {"/accessors/12/count", 4611686018427387904ull}}, false},
        {"stride spreading elements past the view", {{"/bufferViews/2/byteStride", 16}}, false},
        {"stride of the element size", {{"/bufferViews/3/byteStride", 8}}, true},
        {"view past its buffer", {{"/bufferViews/0/byteLength", 100000}}, false},
        {"view offset near 2^64", {{"/bufferViews/0/byteOffset", 18446744073709551615ull}}, false},
        {"count 0 at the view's end", {{"/accessors/12/bufferView", 0}, {"/accessors/12/count", 0},
                                       {"/accessors/12/byteOffset", 36}}, true},
        {"count 0 past the view's end", {{"/accessors/12/bufferView", 0}, {"/accessors/12/count", 0},
                                         {"/accessors/12/byteOffset", 40}}, false},
        {"view-less accessor of any count", {{"/accessors/12/count", 4611686018427387904ull}}, true},
        {"sparse index past the count", {{"/accessors/11/count", 2}}, false},
        {"sparse count past the count", {{"/accessors/11/sparse/count", 4}}, false},
        {"sparse indices not unsigned", {{"/accessors/11/sparse/indices/componentType", 5126}}, false},
        {"sparse indices past their view", {{"/accessors/11/sparse/indices/byteOffset", 1}}, false},
        {"sparse values past their view", {{"/accessors/11/sparse/values/byteOffset", 4}}, false},
        {"sparse count near 2^64", {{"/accessors/11/sparse/count", 18446744073709551615ull}}, false},
        {"primitive without attributes", {{"/meshes/0/primitives/0/attributes", Json::object()}}, false},
        {"attribute counts differ", {{"/meshes/0/primitives/0/attributes/TEXCOORD_0", 7}}, false},
        {"target count differs", {{"/meshes/0/primitives/0/targets/0/POSITION", 7}}, false},
        {"primitives with different target counts", {{"/meshes/0/primitives/1", second}}, false},
        {"mesh weights not matching the targets", {{"/meshes/0/weights", {0.5, 0.5}}}, false},
        {"no mesh weights", {{"/meshes/0/weights", "<erase>"}}, true},
        {"float indices", {{"/meshes/0/primitives/0/indices", 7}}, false},
        {"vector indices", {{"/accessors/1/type", "VEC3"}, {"/accessors/1/count", 1}}, false},
        {"indices with a stride", {{"/bufferViews/1/byteStride", 4}, {"/bufferViews/1/byteLength", 12}}, false},
        {"index not below the vertex count", {{"/accessors/0/count", 2}, {"/accessors/2/count", 2},
                                             {"/accessors/3/count", 2}, {"/accessors/4/count", 2},
                                             {"/accessors/5/count", 2}, {"/accessors/9/count", 2}}, false},
        {"view-less indices", {{"/accessors/1/bufferView", "<erase>"}}, true},
        {"node its own child", {{"/nodes/3", {{"children", {3}}}}}, false},
        {"cycle through three nodes", {{"/nodes/2/children", {0}}, {"/scenes/0/nodes", Json::array()}}, false},
        {"scene root with a parent", {{"/scenes/0/nodes", {1}}}, false},
        {"output count not inputs x components", {{"/animations/0/samplers/0/output", 9}}, false},
        {"cubic spline needs three per key", {{"/animations/0/samplers/0/interpolation", "CUBICSPLINE"}}, false},
        {"weights on a node without mesh", {{"/animations/0/channels/1/target/node", 1}}, false},
        {"channel without target node", {{"/animations/0/channels/1/target/node", "<erase>"},
                                         {"/animations/0/samplers/1/output", 9}}, true},
        {"channel of another path", {{"/animations/0/channels/1/target/path", "pointer"},
                                     {"/animations/0/samplers/1/output", 9}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlbBuilder b = withSparse();
        // Edits apply in order, each to the result of the one before. Some rules need several: the
        // vertex accessors all shrink to a count of 2 together, so that their counts still agree
        // and the index is what fails.
        for (const Edit& edit : c.edits) b.json = test::edited(b.json, edit.pointer, edit.value);
        std::string glb = b.glb();
        Document doc;
        // Parsing has to succeed, or the case would prove nothing about validate(). ASSERT ends
        // the whole table at the first document that fails to parse.
        ASSERT_NO_THROW(doc = parse(glb));
        // No fetch function is needed, since the buffer's bytes travel in the BIN chunk.
        loadBuffers(doc, nullptr);
        if (c.valid) EXPECT_NO_THROW(validate(doc));
        else expectInvalid(doc);
    }
}

TEST(GltfValidate, CubicSplineWithThreeValuesPerKey) {
    GlbBuilder b = test::richDocument();
    // A cubic spline key holds in-tangent, value and out-tangent, so 2 keys need 6 elements, at 16
    // bytes each 96. The view moves to the last 96 bytes of BIN, so the append has to come before
    // the offset is computed.
    b.json["accessors"][8]["count"] = 6;
    b.json["bufferViews"][8]["byteLength"] = 96;
    b.bin.append(64, '\0');  // room for the view to grow at the end of BIN
    b.json["bufferViews"][8]["byteOffset"] = b.bin.size() - 96;
    b.json["animations"][0]["samplers"][0]["interpolation"] = "CUBICSPLINE";
    auto loaded = test::loadGlb(b.glb());
    EXPECT_EQ(loaded->doc.accessors[8].count, 6u);
}

// Hierarchies of a million nodes are checked in linear time.
TEST(GltfValidate, MillionNodeChainAndCycle) {
    Document doc;
    const std::size_t count = 1000000;
    doc.nodes.resize(count);
    // The document is made by hand, without parse(), so both directions of each link have to be
    // set. The last node keeps no child.
    for (Index i = 0; i + 1 < count; ++i) {
        doc.nodes[i].children = {i + 1};
        doc.nodes[i + 1].parent = i;
    }
    doc.scenes.push_back({{0}, "", nullptr});
    EXPECT_NO_THROW(validate(doc));
    // Node 0 now hangs below the last node, which closes the loop. The scene goes because a root
    // with a parent is refused on its own and would hide whether the cycle is found.
    doc.nodes[0].parent = count - 1;
    doc.scenes.clear();
    expectInvalid(doc);
}

}  // namespace
}  // namespace vr::gltf

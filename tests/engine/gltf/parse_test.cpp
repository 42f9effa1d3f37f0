// The GLB container, the JSON text and the document's member types and
// references, as parse sees them.
#include "documents.h"

#include "support/expect_error.h"

#include "core/json_io.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vr::gltf {
namespace {

using test::expectError;
using test::GlbBuilder;

// Every refusal is expected with the same code and message, so this cannot tell which check
// refused the bytes. A new case should therefore break one thing only.
void expectParseFails(std::string_view bytes) {
    expectError([&] { parse(bytes); }, "PACKAGE_INVALID", "GLB parse failed");
}

void putU32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

TEST(GltfParse, RichDocumentKeepsEveryMember) {
    GlbBuilder b = test::richDocument();
    auto loaded = test::loadGlb(b.glb());
    const Document& doc = loaded->doc;
    ASSERT_TRUE(doc.bin);
    // GLB chunks are padded to a multiple of four bytes and the reader keeps the padding: 13 bytes
    // of data would give 16, while 16 stay 16.
    EXPECT_EQ(doc.bin->size(), (b.bin.size() + 3) / 4 * 4);
    EXPECT_EQ(doc.scene, Index{0});
    // glTF lists only children; parse derives the parent from those lists.
    EXPECT_EQ(doc.nodes[2].parent, Index{1});
    EXPECT_EQ(doc.nodes[2].camera, Index{0});
    EXPECT_TRUE(doc.nodes[2].hasRotation);
    EXPECT_EQ(doc.skins[0].skeleton, Index{1});
    EXPECT_EQ(doc.animations[0].samplers[1].interpolation, Interpolation::Step);
    EXPECT_EQ(doc.samplers[0].wrapS, wrapMirroredRepeat);
    EXPECT_EQ(doc.textures[0].source, Index{0});

    const Material& material = doc.materials[0];
    EXPECT_EQ(material.pbrMetallicRoughness->baseColorFactor, (std::array<float, 4>{1, 1, 1, 0.5f}));
    EXPECT_EQ(material.pbrMetallicRoughness->metallicFactor, 1.0f);
    const TextureTransform& transform = *material.pbrMetallicRoughness->baseColorTexture->transform;
    EXPECT_EQ(transform.offset, (std::array<float, 2>{0, 1}));
    EXPECT_EQ(transform.rotation, 1.5f);
    EXPECT_EQ(material.normalTexture->scale, 0.25f);
    // glTF calls this member strength; it is kept in the same field as the normal texture's scale.
    EXPECT_EQ(material.occlusionTexture->scale, 0.75f);
    EXPECT_EQ(material.emissiveTexture->texCoord, 1u);
    EXPECT_EQ(material.emissiveTexture->scale, 1.0f);
    EXPECT_EQ(material.emissiveFactor[0], 0.1f);
    EXPECT_EQ(material.alphaMode, AlphaMode::Mask);
    EXPECT_EQ(material.alphaCutoff, 0.25f);
    EXPECT_TRUE(material.doubleSided);
    // Extensions of a material stay as raw JSON; the primitive below, having none, holds a null
    // value rather than an empty object.
    EXPECT_TRUE(material.extensions.contains("KHR_materials_unlit"));
    EXPECT_TRUE(doc.meshes[0].primitives[0].extensions.is_null());
    EXPECT_EQ(doc.cameras[0].yfov, 0.8f);
    // glTF allows a perspective camera without zfar, meaning an infinite projection, so absence
    // must stay visible instead of becoming a number.
    EXPECT_FALSE(doc.cameras[0].zfar);
}

TEST(GltfParse, GltfTextAndPresentButEmptyObjects) {
    GlbBuilder b = test::richDocument();
    // Replaces the whole material, so every material value checked below is a default. The empty
    // object must still count as present, unlike a missing one.
    b.json["materials"][0] = {{"pbrMetallicRoughness", nlohmann::json::object()}};
    Document doc = parse(b.gltfText());
    // Text has no BIN chunk, so the buffer's bytes travel in a data: uri, which parse leaves
    // undecoded.
    EXPECT_FALSE(doc.bin);
    ASSERT_TRUE(doc.materials[0].pbrMetallicRoughness);
    EXPECT_EQ(doc.materials[0].pbrMetallicRoughness->metallicFactor, 1.0f);
    EXPECT_EQ(doc.materials[0].pbrMetallicRoughness->roughnessFactor, 1.0f);
    EXPECT_EQ(doc.materials[0].alphaMode, AlphaMode::Opaque);
    EXPECT_FALSE(doc.materials[0].doubleSided);
    EXPECT_TRUE(doc.buffers[0].uri->starts_with("data:"));
}

struct Edit {
    const char* pointer;
    // A braced list becomes a JSON array, or an object when each element is a pair starting with a
    // string: {1, 1} is [1, 1] and {{"count", 1}} is {"count": 1}.
    nlohmann::json value;  // "<erase>" removes the member
    // Speaks for parse alone; the test does not call validate, so true does not mean that the
    // document is valid.
    bool parses;
};

// One edit of the rich document each: members of the wrong type, missing
// required members and references out of range fail; values that are only
// unusual pass parse (validation or the import judge them).
TEST(GltfParse, MemberTypesAndReferences) {
    const nlohmann::json base = test::richDocument().json;
    // The version needs a major and a minor part, so "2" fails; "10.0" passes where "1.0" fails,
    // so looking at the first character is not enough. A float with an integral value counts as an
    // integer: 3.0 passes and 0.5 fails. 2^64 - 1 is the largest offset, and 2^64 fails. 1e39 is a
    // valid double but exceeds the float range. A node has at most one parent and is listed once:
    // node 2 cannot claim node 1, which node 0 already has, yet node 0 listing itself still
    // parses.
    const std::vector<Edit> edits = {
        {"/asset", "<erase>", false},
        {"/asset/version", "<erase>", false},
        {"/asset/version", "1.0", false},
        {"/asset/version", "0.9", false},
        {"/asset/version", "2", false},
        {"/asset/version", 2, false},
        {"/asset/version", "2.1", true},
        {"/asset/version", "10.0", true},
        {"/nodes", "nodes", false},
        {"/nodes/0", 0, false},
        {"/nodes/0/mesh", 1, false},
        {"/nodes/0/mesh", -1, false},
        {"/nodes/0/mesh", 0.5, false},
        {"/nodes/0/mesh", 0.0, true},
        {"/nodes/0/mesh", nullptr, false},
        {"/nodes/0/children", {1, 1}, false},
        {"/nodes/2/children", {1}, false},
        {"/nodes/0/children", {3}, false},
        {"/nodes/0/children", {0, 1}, true},  // a cycle: validation refuses it
        {"/nodes/0/translation", {1, 2}, false},
        {"/nodes/0/translation", {1e39, 0, 0}, false},
        {"/nodes/0/rotation", {0, 0, 0, "1"}, false},
        {"/nodes/0/matrix", "identity", false},
        {"/nodes/0/weights", {true}, false},
        {"/nodes/0/skin", 1, false},
        {"/nodes/2/camera", 1, false},
        {"/nodes/0/name", 7, false},
        {"/scenes/0/nodes", {3}, false},
        {"/scene", 1, false},
        {"/meshes/0/primitives", "<erase>", false},
        {"/meshes/0/primitives/0/attributes", "<erase>", false},
        {"/meshes/0/primitives/0/attributes/POSITION", 99, false},
        {"/meshes/0/primitives/0/attributes/POSITION", "0", false},
        {"/meshes/0/primitives/0/indices", 99, false},
        {"/meshes/0/primitives/0/material", 1, false},
        {"/meshes/0/primitives/0/mode", 1, true},
        {"/meshes/0/primitives/0/targets/0/POSITION", 99, false},
        {"/meshes/0/primitives/0/targets", {1}, false},
        {"/meshes/0/weights", {"a"}, false},
        {"/accessors/0/bufferView", 99, false},
        {"/accessors/0/count", "<erase>", false},
        {"/accessors/0/count", -1, false},
        {"/accessors/0/count", "3", false},
        {"/accessors/0/count", 3.0, true},
        {"/accessors/0/componentType", "<erase>", false},
        {"/accessors/0/componentType", 1234, true},
        {"/accessors/0/type", "<erase>", false},
        {"/accessors/0/type", 3, false},
        {"/accessors/0/type", "VEC9", true},
        {"/accessors/0/normalized", 1, false},
        {"/accessors/0/min", {"a"}, false},
        {"/accessors/0/byteOffset", 18446744073709551615ull, true},
        {"/accessors/0/byteOffset", 18446744073709551616.0, false},
        {"/accessors/0/sparse", {{"count", 1}}, false},
        {"/accessors/0/sparse",
         {{"count", 1},
          {"indices", {{"bufferView", 99}, {"componentType", 5121}}},
          {"values", {{"bufferView", 0}}}},
         false},
        {"/bufferViews/0/buffer", 1, false},
        {"/bufferViews/0/buffer", "<erase>", false},
        {"/bufferViews/0/byteLength", "<erase>", false},
        {"/bufferViews/0/byteStride", -4, false},
        {"/buffers", {{{"byteLength", "12"}}}, false},
        {"/buffers", {{{"byteLength", 12}, {"uri", 5}}}, false},
        {"/images/0/bufferView", 99, false},
        {"/images/0/uri", false, false},
        {"/textures/0/source", 1, false},
        {"/textures/0/sampler", 1, false},
        {"/samplers/0/wrapS", "repeat", false},
        {"/materials/0/pbrMetallicRoughness", "pbr", false},
        {"/materials/0/pbrMetallicRoughness/baseColorTexture/index", 1, false},
        {"/materials/0/pbrMetallicRoughness/baseColorTexture/index", "<erase>", false},
        {"/materials/0/pbrMetallicRoughness/baseColorFactor", {1, 1, 1}, false},
        {"/materials/0/pbrMetallicRoughness/baseColorTexture/extensions/KHR_texture_transform/offset", {1}, false},
        {"/materials/0/pbrMetallicRoughness/baseColorTexture/extensions/KHR_texture_transform/texCoord", -1, false},
        {"/materials/0/doubleSided", "yes", false},
        {"/materials/0/alphaMode", 1, false},
        {"/materials/0/alphaMode", "SOMETIMES", true},
        {"/materials/0/extensions", {1}, false},
        {"/skins/0/joints", "<erase>", false},
        {"/skins/0/joints", {3}, false},
        {"/skins/0/inverseBindMatrices", 99, false},
        {"/skins/0/skeleton", 3, false},
        {"/animations/0/channels/0/sampler", 2, false},
        {"/animations/0/channels/0/target", "<erase>", false},
        {"/animations/0/channels/0/target/node", 3, false},
        {"/animations/0/channels/0/target/node", "<erase>", true},
        {"/animations/0/channels/0/target/path", "<erase>", false},
        {"/animations/0/channels/0/target/path", "pointer", true},
        {"/animations/0/samplers/0/input", 99, false},
        {"/animations/0/samplers/0/output", "<erase>", false},
        {"/animations/0/samplers/0/interpolation", "CUBIC", false},
        {"/cameras/0/type", "fisheye", false},
        {"/cameras/0/perspective/yfov", "<erase>", false},
        {"/cameras/0/perspective", "<erase>", false},
        {"/extensionsRequired", "KHR_materials_unlit", false},
        {"/extensionsRequired", {"KHR_materials_unlit"}, true},
        {"/extensionsUsed", {1}, false},
        {"/extensions", "none", false},
        {"/extras", {{"anything", {1, "x", nullptr}}}, true},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(std::string(edit.pointer) + " = " + edit.value.dump());
        // A fresh builder keeps the matching BIN data, so only the JSON edit can make the parse
        // fail.
        GlbBuilder b = test::richDocument();
        b.json = test::edited(base, edit.pointer, edit.value);
        std::string glb = b.glb();
        if (edit.parses) EXPECT_NO_THROW(parse(glb));
        else expectParseFails(glb);
    }
}

TEST(GltfParse, UnusualValuesAreKept) {
    GlbBuilder b = test::richDocument();
    b.json = test::edited(b.json, "/animations/0/channels/0/target/path", "pointer");
    b.json = test::edited(b.json, "/accessors/0/type", "VEC9");
    Document doc = parse(b.glb());
    // An unknown path maps to Other with its text kept in pathName; an unknown accessor type maps
    // to Unknown.
    EXPECT_EQ(doc.animations[0].channels[0].path, TargetPath::Other);
    EXPECT_EQ(doc.animations[0].channels[0].pathName, "pointer");
    EXPECT_EQ(doc.accessors[0].type, AccessorType::Unknown);
}

// The container: magic, version, total length and chunks, each inside the
// length and the bytes.
TEST(GltfParse, GlbContainer) {
    const std::string valid = test::richDocument().glb();
    // The cases below are changes to these bytes, so they must parse first; otherwise the failures
    // would prove nothing.
    ASSERT_NO_THROW(parse(valid));
    const std::uint32_t jsonLength = [&] {
        std::uint32_t n;
        std::memcpy(&n, valid.data() + 12, 4);
        return n;
    }();
    // At binHeader lies the BIN chunk's length, at + 4 its type and at + 8 its data, since the
    // JSON text starts at 20.
    const std::size_t binHeader = 20 + jsonLength;

    // Every truncation fails: the total length no longer fits the bytes.
    for (std::size_t size = 0; size < valid.size(); ++size) {
        SCOPED_TRACE(size);
        expectParseFails(std::string_view(valid).substr(0, size));
    }

    struct Case {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
    };
    // A total length of 12 leaves no room for a JSON chunk; binHeader + 4 cuts the BIN's 8-byte
    // header in half, and binHeader + 12 leaves only 4 bytes of its data. A JSON length of
    // 0xFFFFFFFF tests the sum: 20 + 0xFFFFFFFF is 19 in 32 bits, which would look as if it
    // fitted.
    for (const Case& c : std::vector<Case>{
             {"version 1", 4, 1},
             {"length past the bytes", 8, static_cast<std::uint32_t>(valid.size() + 1)},
             {"length holds only the header", 8, 12},
             {"length ends inside a chunk header", 8, static_cast<std::uint32_t>(binHeader + 4)},
             {"length ends inside the BIN chunk", 8, static_cast<std::uint32_t>(binHeader + 12)},
             {"JSON chunk past the length", 12, static_cast<std::uint32_t>(valid.size())},
             {"JSON chunk length overflowing", 12, 0xFFFFFFFFu},
             {"first chunk not JSON", 16, 0x004E4942},
             {"BIN chunk past the length", static_cast<std::uint32_t>(binHeader), 0xFFFFFFF0u},
         }) {
        SCOPED_TRACE(c.name);
        std::string bytes = valid;
        putU32(bytes, c.offset, c.value);
        expectParseFails(bytes);
    }

    // Bytes after the declared length are not part of the GLB.
    EXPECT_NO_THROW(parse(valid + "trailing"));
    // A second chunk of another type is skipped, and with it the BIN.
    std::string other = valid;
    // The type is the second word of the chunk header; the length stays right, so the chunk can be
    // stepped over.
    putU32(other, binHeader + 4, 0x12345678);
    Document doc = parse(other);
    EXPECT_FALSE(doc.bin);
}

TEST(GltfParse, JsonText) {
    // The smallest document used here: everything but the asset version may be absent.
    const nlohmann::json minimal = {{"asset", {{"version", "2.0"}}}};
    EXPECT_NO_THROW(parse(minimal.dump()));
    // Writers pad with spaces or NULs.
    EXPECT_NO_THROW(parse(test::glbContainer(minimal.dump() + std::string(3, '\0'))));
    EXPECT_NO_THROW(parse(minimal.dump() + " \n\t "));
    // NULs pass only as trailing padding, so one followed by x fails. The root must be an object,
    // 1e400 does not fit a double, and the byte 0xFF is never valid UTF-8. One text lacks its
    // closing brace.
    for (const std::string& text : {std::string(), std::string("not json"), minimal.dump() + "x",
                                    minimal.dump() + std::string(1, '\0') + "x", std::string("[]"),
                                    std::string("{\"asset\": {\"version\": \"2.0\"}"),
                                    std::string("{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [1e400]}"),
                                    std::string("{\"asset\": {\"version\": \"2.0\", \"generator\": \"\xff\"}}")}) {
        SCOPED_TRACE(text);
        expectParseFails(text);
        expectParseFails(test::glbContainer(text));
    }
}

TEST(GltfParse, NestingDepth) {
    // The root object is one level; "extras" adds the rest.
    auto nested = [](int depth) {
        // The root holds depth - 1 nested arrays: nested(3) has "extras": [[]]. depth must be at
        // least 2, since 1 would leave "extras" without a value.
        return "{\"asset\": {\"version\": \"2.0\"}, \"extras\": " + std::string(depth - 1, '[') +
               std::string(depth - 1, ']') + "}";
    };
    EXPECT_NO_THROW(parse(nested(maxJsonDepth)));
    expectParseFails(nested(maxJsonDepth + 1));
    // Far past the limit: a parser that recursed once per level could run out of stack before
    // refusing it.
    expectParseFails(test::glbContainer(nested(100000)));
    // Brackets inside strings do not nest.
    EXPECT_NO_THROW(parse("{\"asset\": {\"version\": \"2.0\", \"generator\": \"" + std::string(1000, '[') +
                          "\\\"\"}}"));
}

TEST(GltfParse, LongChainParsesWithoutRecursion) {
    const std::size_t count = 100000;
    std::string text = "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [";
    // Node i has the single child i + 1, and the last node, added below, has none: a chain from 0
    // to 99999.
    for (std::size_t i = 0; i + 1 < count; ++i) text += "{\"children\": [" + std::to_string(i + 1) + "]},";
    text += "{}]}";
    Document doc = parse(text);
    ASSERT_EQ(doc.nodes.size(), count);
    EXPECT_EQ(doc.nodes[count - 1].parent, Index{count - 2});
    // Validation refuses cycles, so it has to look at the hierarchy too, and at this depth one
    // call per level could exhaust the stack.
    EXPECT_NO_THROW(validate(doc));
}

}  // namespace
}  // namespace vr::gltf

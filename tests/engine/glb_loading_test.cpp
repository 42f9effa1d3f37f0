// GLB assets: the loading ladder in its order, external buffers, samples.
#include "engine/engine.h"

#include "core/error.h"
#include "core/json_io.h"
#include "engine_package.h"
#include "support/expect_error.h"
#include "support/glb_builder.h"
#include "support/missing_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace vr {
namespace {
using Json = nlohmann::json;
using test::Package;
namespace fs = std::filesystem;

// One triangle whose data lies in an external buffer file "buffer.bin"
// beside the model in "assets/".
struct ExternalModel {
    // The triangle is built as embedded data first. Its bytes are then copied out, and the buffer
    // entry is replaced by one that names a file, so the accessor and its view keep their offsets.
    ExternalModel() {
        const std::size_t position = builder.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        builder.addMeshNode({{"POSITION", position}});
        data = builder.bin;
        // byteLength is fixed here from the copied bytes, 9 floats × 4 = 36, and does not follow
        // later changes to the file a test catalogues.
        builder.json["buffers"] = {{{"uri", "buffer.bin"}, {"byteLength", data.size()}}};
    }
    // Catalogues the buffer, then the model as glTF JSON text.
    void fill(Package& p) const {
        // The order matters: the buffer becomes asset 0 and the model asset 1, the index
        // LadderInItsOrder rewrites. The uri is relative to the model, so "buffer.bin" is
        // catalogued under "assets/".
        p.addAsset("buffer", "binary", "assets/buffer.bin", data);
        p.addAsset("model", "glb", "assets/model.gltf", builder.gltfText());
        p.addMeshNode("shown", "model", "/nodes/0");
    }
    // Tests edit `builder.json` before fill(), which turns it into text at that moment. A later
    // edit needs the model asset rewritten or added again.
    test::GlbBuilder builder;
    std::string data;
};

// Constructing the Engine is the whole load: no build() is called, so the expected error has to
// come from the constructor.
void expectLoadFails(const Package& package, const std::string& code, const std::string& message) {
    test::expectError([&] { Engine(package.root(), package.scene); }, code, message);
}

TEST(GlbLoading, EmbeddedBinaryChunkLoads) {
    test::GlbBuilder builder;
    const std::size_t position = builder.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    builder.addMeshNode({{"POSITION", position}});
    builder.json["extensionsRequired"] = {"KHR_materials_unlit"};
    builder.json["extensionsUsed"] = {"KHR_materials_unlit"};
    Package package;
    const Json record = package.addAsset("model", "glb", "model.glb", builder.glb());
    Engine engine(package.root(), package.scene);
    const AssetData& glb = *engine.glbAssets.at("model");
    EXPECT_EQ(glb.asset, record);
    EXPECT_TRUE(glb.data.buffers.at(0).loaded);
    EXPECT_EQ(glb.data.nodes.size(), 1u);
    // The list is longer than what the document names: KHR_texture_transform is expected although
    // the model only uses KHR_materials_unlit.
    EXPECT_EQ(engine.importReport["supportedExtensions"], Json({"KHR_materials_unlit", "KHR_texture_transform"}));
    EXPECT_EQ(engine.importReport["success"], true);
    EXPECT_TRUE(engine.importReport["idMap"].empty());
}

TEST(GlbLoading, ExternalBuffersComeFromTheCatalogue) {
    ExternalModel model;
    Package package;
    model.fill(package);
    Engine engine(package.root(), package.scene);
    const gltf::Buffer& buffer = engine.glbAssets.at("model")->data.buffers.at(0);
    EXPECT_TRUE(buffer.loaded);
    // Compares the bytes as well as the flag, so a buffer marked loaded with other contents would
    // fail.
    EXPECT_EQ(std::string(buffer.data.begin(), buffer.data.end()), model.data);
}

// Each rung fails with its own error; each pair shows which rung comes first.
TEST(GlbLoading, LadderInItsOrder) {
    // `mutate` gets both objects because most rungs edit the model's JSON and then have to carry
    // the new text into the package.
    struct Rung {
        const char* name;
        std::function<void(ExternalModel&, Package&)> mutate;
        const char* code;
        const char* message;
    };
    auto require = [](ExternalModel& m) { m.builder.json["extensionsRequired"] = {"KHR_draco_mesh_compression"}; };
    // A plain relative name, so it passes the path check and fails only at the catalogue lookup.
    auto stray = [](ExternalModel& m) { m.builder.json["buffers"][0]["uri"] = "stray.bin"; };
    // Four VEC3 floats need 4 × 12 = 48 bytes, but the triangle's data has 36.
    auto outside = [](ExternalModel& m) { m.builder.json["accessors"][0]["count"] = 4; };
    // The three edits above change only the builder; without this step the package would still
    // hold the text fill() wrote. The record is updated too, so a stale digest does not fail
    // first.
    auto rewrite = [](ExternalModel& m, Package& p) { p.rewriteAsset(1, m.builder.gltfText()); };
    const std::vector<Rung> rungs = {
        {"not a glTF", [](ExternalModel&, Package& p) { p.rewriteAsset(1, "glTF"); }, "PACKAGE_INVALID",
         "GLB parse failed"},
        {"unsupported required extension", [&](ExternalModel& m, Package& p) { require(m); rewrite(m, p); },
         "CAPABILITY_UNSUPPORTED", "Required glTF extension: KHR_draco_mesh_compression"},
        {"extension before catalogue", [&](ExternalModel& m, Package& p) { require(m); stray(m); rewrite(m, p); },
         "CAPABILITY_UNSUPPORTED", "Required glTF extension: KHR_draco_mesh_compression"},
        {"buffer not catalogued", [&](ExternalModel& m, Package& p) { stray(m); rewrite(m, p); },
         "REFERENCE_MISSING", "External GLB buffer not catalogued"},
        {"catalogue before validation", [&](ExternalModel& m, Package& p) { stray(m); outside(m); rewrite(m, p); },
         "REFERENCE_MISSING", "External GLB buffer not catalogued"},
        {"accessor outside its view", [&](ExternalModel& m, Package& p) { outside(m); rewrite(m, p); },
         "PACKAGE_INVALID", "GLB buffers/validation failed"},
    };
    // Each rung gets its own model and package, so the faults of one do not leak into the next. A
    // pair carries two faults at once, and the error that comes out tells which check ran first.
    for (const Rung& rung : rungs) {
        SCOPED_TRACE(rung.name);
        ExternalModel model;
        Package package;
    // Filling comes before mutating, as rewriteAsset(1) needs the model's record to exist.
    model.fill(package);
        rung.mutate(model, package);
        expectLoadFails(package, rung.code, rung.message);
    }
}

TEST(GlbLoading, BrokenContainerFailsToParse) {
    // The first string is given its length because it contains zero bytes, which would otherwise
    // cut it to 5 characters. Its GLB header declares 255 bytes in total while only 12 are there.
    // The second is valid JSON whose "asset" is not an object, and the third is no JSON at all.
    for (const std::string& bytes : {std::string("glTF\x02\0\0\0\xff\0\0\0", 12), std::string("{\"asset\": 2}"),
                                     std::string("not json")}) {
        Package package;
        package.addAsset("model", "glb", "model.glb", bytes);
        expectLoadFails(package, "PACKAGE_INVALID", "GLB parse failed");
    }
}

// Both assets are bad: the first has a replaced digest, the second has a matching record but
// cannot be parsed. Getting the digest error shows that the first is checked before the second is
// parsed.
TEST(GlbLoading, AssetsAreVerifiedInOrderBeforeTheyAreParsed) {
    Package package;
    package.addAsset("first", "binary", "first.bin", "abc")["sha256"] = std::string(64, '0');
    package.addAsset("model", "glb", "model.glb", "not a model");
    expectLoadFails(package, "SOURCE_HASH_MISMATCH", "Resource bytes do not match");
}

TEST(GlbLoading, UnsafeBufferUris) {
    // Three of these look harmless until decoded: "%2e%2e" becomes "..", "%00" a zero byte and
    // "%5C" a backslash. The path check must therefore run on the decoded text. It must also run
    // before the catalogue lookup, or these uris would give REFERENCE_MISSING.
    for (const char* uri : {"../buffer.bin", "http://example.com/buffer.bin", "%2e%2e/buffer.bin", "buffer%00.bin",
                            "sub%5Cbuffer.bin", "/buffer.bin", "C:buffer.bin"}) {
        SCOPED_TRACE(uri);
        ExternalModel model;
        // Set before fill(), which writes the JSON text into the package.
        model.builder.json["buffers"][0]["uri"] = uri;
        Package package;
        model.fill(package);
        expectLoadFails(package, "PACKAGE_INVALID", "Unsafe path");
    }
}

// The uri is decoded once and that one path is both checked and loaded.
TEST(GlbLoading, PercentEncodedUrisNameTheDecodedFile) {
    ExternalModel model;
    // Decodes to "my buf.bin", the name the buffer is catalogued under, with a real space.
    model.builder.json["buffers"][0]["uri"] = "my%20buf.bin";
    Package package;
    package.addAsset("buffer", "binary", "assets/my buf.bin", model.data);
    package.addAsset("model", "glb", "assets/model.gltf", model.builder.gltfText());
    Engine engine(package.root(), package.scene);
    EXPECT_TRUE(engine.glbAssets.at("model")->data.buffers.at(0).loaded);

    // "%2520" decodes once to "%20", which names no catalogued file.
    model.builder.json["buffers"][0]["uri"] = "my%2520buf.bin";
    package.scene["assets"].erase(1);
    package.addAsset("model", "glb", "assets/model.gltf", model.builder.gltfText());
    // Decoding twice would turn "%2520" into a space and find the catalogued "my buf.bin", so this
    // failure proves the single decode. The old model record, number 1, was erased first so that
    // its id and path are not there twice.
    expectLoadFails(package, "REFERENCE_MISSING", "External GLB buffer not catalogued");
}

TEST(GlbLoading, ExternalBufferFilesMustHoldTheirLength) {
    struct Case {
        std::string file;
        bool loads;
    };
    ExternalModel model;
    // The document declares 36 bytes in both cases. A 32-byte file is too short and fails the
    // load; a 40-byte file is accepted.
    for (const Case& c : {Case{model.data.substr(0, model.data.size() - 4), false}, Case{model.data + "tail", true}}) {
        SCOPED_TRACE(c.file.size());
        Package package;
        package.addAsset("buffer", "binary", "assets/buffer.bin", c.file);
        package.addAsset("model", "glb", "assets/model.gltf", model.builder.gltfText());
        if (!c.loads) {
            expectLoadFails(package, "PACKAGE_INVALID", "GLB buffers/validation failed");
            continue;
        }
        Engine engine(package.root(), package.scene);
        const gltf::Buffer& buffer = engine.glbAssets.at("model")->data.buffers.at(0);
        // Equality with the 36 original bytes also shows that the extra "tail" is left out of the
        // buffer's data.
        EXPECT_EQ(std::string(buffer.data.begin(), buffer.data.end()), model.data);
    }
}

// The model is catalogued ahead of the buffer, so the bad digest is met while the model fetches
// its buffer and is reported as a failure of the model's load. Compare
// AssetsAreVerifiedInOrderBeforeTheyAreParsed, where a bad first record gives
// SOURCE_HASH_MISMATCH.
TEST(GlbLoading, CataloguedBufferWithWrongDigestFailsTheLoad) {
    ExternalModel model;
    Package package;
    package.addAsset("model", "glb", "assets/model.gltf", model.builder.gltfText());
    package.addAsset("buffer", "binary", "assets/buffer.bin", model.data)["sha256"] = std::string(64, 'a');
    expectLoadFails(package, "PACKAGE_INVALID", "GLB buffers/validation failed");
}

TEST(GlbLoading, BuffersNamingOneFileShareOneCopy) {
    ExternalModel model;
    model.builder.json["buffers"].push_back(model.builder.json["buffers"][0]);
    // Moves the view to the copied entry, so the triangle reads through buffer 1 while buffer 0
    // names the same file.
    model.builder.json["bufferViews"][0]["buffer"] = 1;
    Package package;
    model.fill(package);
    Engine engine(package.root(), package.scene);
    const auto& buffers = engine.glbAssets.at("model")->data.buffers;
    // Checked first because two empty storages would also compare equal below.
    ASSERT_TRUE(buffers.at(0).storage);
    EXPECT_EQ(buffers.at(0).storage, buffers.at(1).storage);
}

class GlbSamples : public ::testing::Test {
protected:
    // Runs before each test body, so absent samples are reported as a missing fixture and not as a
    // failed read.
    void SetUp() override {
        if (!fs::exists(samples)) VR_MISSING_FIXTURE() << "no shared samples at " << samples;
    }
    const fs::path samples = GLTF_SAMPLES;
};

TEST_F(GlbSamples, TexturedBoxLoadsInBothForms) {
    Package package;
    const fs::path box = samples / "BoxTextured-glTF";
    package.addAsset("box-glb", "glb", "binary/BoxTextured.glb",
                     read(samples / "BoxTextured-glTF-Binary/BoxTextured.glb"));
    package.addAsset("box-bin", "binary", "text/BoxTextured0.bin", read(box / "BoxTextured0.bin"));
    package.addAsset("box-gltf", "glb", "text/BoxTextured.gltf", read(box / "BoxTextured.gltf"));
    package.addMeshNode("glb", "box-glb", "/nodes/1");
    package.addMeshNode("gltf", "box-gltf", "/nodes/1");
    // The texture the glTF text names lies beside it, outside the catalogue.
    test::writeFile(package.root() / "text/CesiumLogoFlat.png", read(box / "CesiumLogoFlat.png"));
    Engine engine(package.root(), package.scene);
    for (const char* id : {"box-glb", "box-gltf"}) {
        SCOPED_TRACE(id);
        const gltf::Document& doc = engine.glbAssets.at(id)->data;
        // An assertion that stops the test, since both mesh nodes added above place "/nodes/1" and
        // need a second node.
        ASSERT_EQ(doc.nodes.size(), 2u);
        // findAttribute gives the accessor's index, not the accessor, so the result is looked up
        // in doc.accessors.
        const gltf::Accessor& position = doc.accessors.at(*gltf::findAttribute(
            doc.meshes.at(0).primitives.at(0).attributes, "POSITION"));
        EXPECT_EQ(position.count, 24u);
        float first[3];
        gltf::readFloats(position, 0, first, 3);
        EXPECT_EQ(first[0], -0.5f);
    }
    // The constructor only loads; building at time 0 also has to cope with both placed forms in
    // one scene.
    EXPECT_NO_THROW(engine.build(0));
}

}  // namespace
}  // namespace vr

// The shared glTF samples, loaded and evaluated.
#include "engine/scene/scene.h"

#include "core/json_io.h"
#include "engine_package.h"
#include "support/fixtures.h"
#include "support/missing_fixture.h"

#include <gtest/gtest.h>

namespace vr {
namespace {
using test::Package;
namespace fs = std::filesystem;

class GlbSamples : public ::testing::Test {
protected:
    // Runs before the test body, so an absent sample directory is reported by its path and not as
    // a failed file read.
    void SetUp() override {
        if (!fs::exists(samples)) VR_MISSING_FIXTURE() << "no shared samples at " << samples;
    }
    const fs::path samples = GLTF_SAMPLES;
};

// Puts the same model into one scene twice, as a single binary file and as glTF text with its
// buffer and image in separate files, so one evaluation covers both.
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
    // Comes after the last file is written, since the assets are loaded from the package root.
    Assets assets(package.root(), package.scene);
    SceneEvaluator scene(assets);
    for (const char* id : {"box-glb", "box-gltf"}) {
        SCOPED_TRACE(id);
        const gltf::Document& doc = assets.glbAssets().at(id)->data;
        ASSERT_EQ(doc.nodes.size(), 2u);
        const gltf::Accessor& position = doc.accessors.at(*gltf::findAttribute(
            doc.meshes.at(0).primitives.at(0).attributes, "POSITION"));
        // A box has 24 vertices, not 8: four for each of six faces, because corners shared in
        // space differ in normal and texture coordinates.
        EXPECT_EQ(position.count, 24u);
        float first[3];
        gltf::readFloats(position, 0, first, 3);
        EXPECT_EQ(first[0], -0.5f);
    }
    EXPECT_NO_THROW(scene.evaluate(0));
}

}  // namespace
}  // namespace vr

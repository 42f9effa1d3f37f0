// Seeded byte mutations of a small GLB and a small glTF text: every case
// ends in success or a vr::Error, through loading, builds and every read.
#include "evaluation.h"

#include "core/error.h"
#include "engine_package.h"
#include "support/byte_mutation.h"
#include "support/glb_builder.h"

#include <gtest/gtest.h>

#include <random>

namespace vr {
namespace {
using Json = nlohmann::json;

test::GlbBuilder sampleModel() {
    test::GlbBuilder b;
    const std::size_t position = b.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3");
    const std::size_t uv = b.addAccessor(std::string("\x00\x00\xff\xff\x00\xff\xff\x00", 8), 5121, "VEC2", 4, true);
    const std::size_t indices = b.addIndices16({0, 1, 2, 2, 1, 3});
    const std::size_t node = b.addMeshNode({{"POSITION", position}, {"TEXCOORD_0", uv}}, indices);
    // Four vertices make whole triangles only through the indices.
    const std::size_t child = b.addMeshNode({{"POSITION", position}}, indices);
    b.json["nodes"][node]["children"] = {child};
    b.json["nodes"][node]["translation"] = {1, 2, 3};
    const std::size_t times = b.addFloats({0, 1}, "SCALAR");
    const std::size_t values = b.addFloats({0, 0, 0, 1, 1, 1}, "VEC3");
    const Json sampler = {{"input", times}, {"output", values}};
    const Json channel = {{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}};
    const Json animation = {{"samplers", Json::array({sampler})}, {"channels", Json::array({channel})}};
    b.json["animations"] = Json::array({animation});
    return b;
}

// Every element of every accessor, as floats and, when it can be, as an index.
void readEverything(const gltf::Document& doc) {
    for (const gltf::Accessor& accessor : doc.accessors)
        for (std::uint64_t i = 0; i < std::min<std::uint64_t>(accessor.count, 64); ++i) {
            float out[16];
            try {
                gltf::readFloats(accessor, i, out, 16);
            } catch (const Error&) {
            }
            try {
                gltf::readIndex(accessor, i);
            } catch (const Error&) {
            }
        }
}

// True when the mutated model loaded and built.
bool runCase(const std::string& path, const std::string& bytes) {
    test::Package package;
    package.addAsset("model", "glb", path, bytes);
    package.addMeshNode("shown", "model", "/nodes/0");
    try {
        test::Evaluation engine(package.root(), package.scene);
        readEverything(engine.assets.glbAssets().at("model")->data);
        engine.evaluate(0.5);
        return true;
    } catch (const Error&) {
        return false;
    }
}

TEST(Mutation, MutatedModelsFailCleanly) {
    const test::GlbBuilder model = sampleModel();
    const std::vector<std::pair<std::string, std::string>> originals = {{"model.glb", model.glb()},
                                                                         {"model.gltf", model.gltfText()}};
    for (const auto& [path, original] : originals) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(runCase(path, original));
        std::mt19937 random(20261219);
        int loaded = 0;
        for (int c = 0; c < 300; ++c) loaded += runCase(path, test::mutated(original, random));
        EXPECT_GT(loaded, 0);  // some mutations reach the reads and the build
    }
}

}  // namespace
}  // namespace vr

#include "engine/gltf/gltf.h"

#include "core/json_io.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vr::gltf {
namespace {

namespace fs = std::filesystem;

const fs::path samples = GLTF_SAMPLES;

TEST(GltfSamples, BinaryBoxParsesLoadsAndValidates) {
    if (!fs::exists(samples)) GTEST_SKIP() << "no shared samples";
    std::string bytes = read(samples / "BoxTextured-glTF-Binary/BoxTextured.glb");
    Document doc = parse(bytes);
    loadBuffers(doc, nullptr);
    validate(doc);
    EXPECT_TRUE(doc.buffers[0].loaded);
}

}  // namespace
}  // namespace vr::gltf

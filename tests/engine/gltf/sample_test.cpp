// The shared sample models parse, load, validate and read their known values.
#include "engine/gltf/gltf.h"

#include "core/json_io.h"
#include "support/missing_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vr::gltf {
namespace {

namespace fs = std::filesystem;

const fs::path samples = GLTF_SAMPLES;

// Serves external buffers from the files beside the model.
FetchBuffer filesBeside(const fs::path& model) {
    // The directory is captured by value because the returned function can outlive the `model`
    // reference. The second argument is ignored here.
    return [directory = model.parent_path()](const std::string& uri, std::uint64_t) {
        return std::make_shared<const std::string>(read(directory / uri));
    };
}

struct Loaded {
    std::string bytes;  // the document's BIN chunk points into these
    Document doc;
};

// Returned by pointer so that `bytes` keeps its address: moving a short string can move its
// characters and leave the document pointing at the old place.
std::unique_ptr<Loaded> load(const std::string& name) {
    auto loaded = std::make_unique<Loaded>();
    fs::path model = samples / name;
    loaded->bytes = read(model);
    // Parses the stored string, not a temporary, and `bytes` must not change afterwards. Buffers
    // are loaded next, and validation comes last so that it sees their data.
    loaded->doc = parse(loaded->bytes);
    loadBuffers(loaded->doc, filesBeside(model));
    validate(loaded->doc);
    return loaded;
}

// `n` may be larger than the element's component count; the missing places then read as 0, as the
// position check in TexturedBoxReadsItsValues shows.
std::vector<float> floatsAt(const Accessor& accessor, std::uint64_t i, std::size_t n) {
    std::vector<float> out(n);
    readFloats(accessor, i, out.data(), n);
    return out;
}

class GltfSamples : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(samples)) VR_MISSING_FIXTURE() << "no shared samples at " << samples;
    }
};

TEST_F(GltfSamples, EveryModelLoadsAndValidates) {
    for (const char* name : {"BoxTextured-glTF-Binary/BoxTextured.glb", "BoxTextured-glTF/BoxTextured.gltf",
                             "AnimatedMorphCube/glTF/AnimatedMorphCube.gltf", "SimpleMorph/glTF/SimpleMorph.gltf",
                             "simple_skin/quad_skin.glb", "simple_skin/simple_skin.gltf", "cameras/Cameras.gltf",
                             "textureTransform/TextureTransformTest.gltf"}) {
        SCOPED_TRACE(name);
        auto loaded = load(name);
        for (const Buffer& buffer : loaded->doc.buffers) {
            EXPECT_TRUE(buffer.loaded);
            // The data must be exactly as long as declared. A GLB chunk may be padded to a
            // multiple of 4, and that padding must not be counted.
            EXPECT_EQ(buffer.data.size(), buffer.byteLength);
        }
    }
}

// Both forms of the textured box hold the same mesh.
TEST_F(GltfSamples, TexturedBoxReadsItsValues) {
    for (const char* name : {"BoxTextured-glTF-Binary/BoxTextured.glb", "BoxTextured-glTF/BoxTextured.gltf"}) {
        SCOPED_TRACE(name);
        auto loaded = load(name);
        const Document& doc = loaded->doc;
        ASSERT_EQ(doc.nodes.size(), 2u);
        EXPECT_TRUE(doc.nodes[0].hasMatrix);
        // glTF matrices are stored column by column, so element 6 is column 1, row 2: the node
        // turns the y axis towards -z.
        EXPECT_EQ(doc.nodes[0].matrix[6], -1.0f);
        EXPECT_EQ(doc.nodes[0].children, std::vector<Index>{1});
        // A glTF file lists only children, so `parent` is worked out by the reader. Node 0 is a
        // valid parent and differs from having none, which the next check covers for the root.
        EXPECT_EQ(doc.nodes[1].parent, Index{0});
        EXPECT_FALSE(doc.nodes[0].parent);

        const Primitive& primitive = doc.meshes.at(0).primitives.at(0);
        EXPECT_EQ(primitive.mode, modeTriangles);
        const Accessor& indices = doc.accessors.at(*primitive.indices);
        std::vector<std::uint32_t> first;
        for (std::uint64_t i = 0; i < 6; ++i) first.push_back(readIndex(indices, i));
        // Two triangles that share the edge between vertices 1 and 2, which makes one quad.
        EXPECT_EQ(first, (std::vector<std::uint32_t>{0, 1, 2, 3, 2, 1}));

        const Accessor& normal = doc.accessors.at(*findAttribute(primitive.attributes, "NORMAL"));
        EXPECT_EQ(floatsAt(normal, 0, 3), (std::vector<float>{0, 0, 1}));
        const Accessor& position = doc.accessors.at(*findAttribute(primitive.attributes, "POSITION"));
        // Asks a VEC3 for four floats on purpose: the fourth must be 0.
        EXPECT_EQ(floatsAt(position, 0, 4), (std::vector<float>{-0.5f, -0.5f, 0.5f, 0}));
        const Accessor& uv = doc.accessors.at(*findAttribute(primitive.attributes, "TEXCOORD_0"));
        // Texture coordinates beyond 1 are legal and must come back as stored, neither clamped nor
        // wrapped.
        EXPECT_EQ(floatsAt(uv, 0, 2), (std::vector<float>{6, 0}));
        EXPECT_EQ(floatsAt(uv, 1, 2), (std::vector<float>{5, 0}));

        const Material& material = doc.materials.at(*primitive.material);
        ASSERT_TRUE(material.pbrMetallicRoughness);
        EXPECT_EQ(material.pbrMetallicRoughness->metallicFactor, 0.0f);
        EXPECT_EQ(material.pbrMetallicRoughness->roughnessFactor, 1.0f);
        EXPECT_EQ(material.pbrMetallicRoughness->baseColorTexture->index, 0u);
        // OPAQUE and 0.5 are also glTF's defaults for these two properties, so they hold whether
        // or not the file states them.
        EXPECT_EQ(material.alphaMode, AlphaMode::Opaque);
        EXPECT_EQ(material.alphaCutoff, 0.5f);
    }
}

TEST_F(GltfSamples, BinaryBoxImageLiesInItsView) {
    auto loaded = load("BoxTextured-glTF-Binary/BoxTextured.glb");
    const Image& image = loaded->doc.images.at(0);
    // A glTF image has either a uri or a buffer view, never both.
    EXPECT_FALSE(image.uri);
    EXPECT_EQ(image.mimeType, "image/png");
    auto bytes = viewBytes(loaded->doc, *image.bufferView);
    ASSERT_TRUE(bytes);
    // The length is passed because image bytes have no terminating zero. 0x89 followed by "PNG" is
    // how the PNG signature begins.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), 4), "\x89PNG");
}

TEST_F(GltfSamples, SkinKeepsJointsBindMatricesAndAnimation) {
    auto loaded = load("simple_skin/simple_skin.gltf");
    const Document& doc = loaded->doc;
    const Skin& skin = doc.skins.at(0);
    // Joints are node indices, so joint 0 is node 1 and joint 1 is node 2.
    EXPECT_EQ(skin.joints, (std::vector<Index>{1, 2}));
    EXPECT_EQ(doc.nodes[0].skin, Index{0});
    EXPECT_TRUE(doc.nodes[1].hasTranslation);
    // The has-flags tell what the file states, while the value fields hold defaults, such as the
    // unit scale of node 0.
    EXPECT_FALSE(doc.nodes[1].hasRotation);
    EXPECT_EQ(doc.nodes[1].translation, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(doc.nodes[0].scale, (std::array<float, 3>{1, 1, 1}));
    // Matrix 1 belongs to joint 1, that is node 2. Stored by columns, its elements 12 to 14 are
    // the translation.
    std::vector<float> bind = floatsAt(doc.accessors.at(*skin.inverseBindMatrices), 1, 16);
    EXPECT_EQ(bind[12], -0.5f);
    EXPECT_EQ(bind[13], -1.0f);
    EXPECT_EQ(bind[15], 1.0f);

    const Primitive& primitive = doc.meshes[0].primitives[0];
    // These values index the skin's joint list, not the nodes: 0 and 1 stand for nodes 1 and 2.
    EXPECT_EQ(floatsAt(doc.accessors.at(*findAttribute(primitive.attributes, "JOINTS_0")), 0, 4),
              (std::vector<float>{0, 1, 0, 0}));

    const Animation& animation = doc.animations.at(0);
    EXPECT_EQ(animation.channels.at(0).targetNode, Index{2});
    EXPECT_EQ(animation.channels[0].path, TargetPath::Rotation);
    EXPECT_EQ(animation.samplers.at(0).interpolation, Interpolation::Linear);
    const Accessor& times = doc.accessors.at(animation.samplers[0].input);
    EXPECT_EQ(floatsAt(times, 11, 1), std::vector<float>{5.5f});
}

TEST_F(GltfSamples, MorphCubeKeepsTargetsAndWeights) {
    auto loaded = load("AnimatedMorphCube/glTF/AnimatedMorphCube.gltf");
    const Mesh& mesh = loaded->doc.meshes.at(0);
    EXPECT_EQ(mesh.weights, (std::vector<float>{0, 0}));
    // One default weight per morph target, so both lists have two entries.
    ASSERT_EQ(mesh.primitives.at(0).targets.size(), 2u);
    EXPECT_TRUE(findAttribute(mesh.primitives[0].targets[1], "TANGENT"));
    const Animation& animation = loaded->doc.animations.at(0);
    EXPECT_EQ(animation.channels.at(0).path, TargetPath::Weights);
    // A weights output holds one scalar per target for each key: 254 values over 2 targets are 127
    // keys.
    EXPECT_EQ(loaded->doc.accessors.at(animation.samplers[0].output).count, 254u);
}

TEST_F(GltfSamples, CamerasKeepBothProjections) {
    auto loaded = load("cameras/Cameras.gltf");
    const auto& cameras = loaded->doc.cameras;
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].type, Camera::Type::Perspective);
    EXPECT_EQ(cameras[0].aspectRatio, 1.0f);
    // The literals need their `f`: 0.7 as a double is not equal to the float nearest to 0.7.
    EXPECT_EQ(cameras[0].yfov, 0.7f);
    EXPECT_EQ(cameras[0].zfar, 100.0f);
    EXPECT_EQ(cameras[1].type, Camera::Type::Orthographic);
    EXPECT_EQ(cameras[1].xmag, 1.0f);
    EXPECT_EQ(cameras[1].znear, 0.01f);
    EXPECT_EQ(loaded->doc.nodes[1].camera, Index{0});
    // glTF orders a rotation x, y, z, w, so element 3 is w.
    EXPECT_EQ(loaded->doc.nodes[0].rotation[3], 0.92375f);
}

TEST_F(GltfSamples, TextureTransformsAndSamplers) {
    auto loaded = load("textureTransform/TextureTransformTest.gltf");
    const Document& doc = loaded->doc;
    EXPECT_EQ(doc.extensionsUsed, std::vector<std::string>{"KHR_texture_transform"});
    // A reference into the loaded document, valid only while `loaded` lives.
    const TextureInfo& offsetU = *doc.materials.at(0).pbrMetallicRoughness->baseColorTexture;
    ASSERT_TRUE(offsetU.transform);
    EXPECT_EQ(offsetU.transform->offset, (std::array<float, 2>{0.5f, 0}));
    EXPECT_EQ(offsetU.transform->scale, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(offsetU.transform->rotation, 0.0f);
    // An absent texCoord stays absent and is not turned into 0, because 0 would override the set
    // chosen by the texture info itself.
    EXPECT_FALSE(offsetU.transform->texCoord);
    // The raw extension JSON is kept beside the parsed transform.
    EXPECT_TRUE(offsetU.extensions.contains("KHR_texture_transform"));
    EXPECT_EQ(doc.samplers.at(0).wrapS, wrapClampToEdge);
    EXPECT_EQ(doc.samplers.at(0).magFilter, 9729u);
    EXPECT_EQ(doc.images.at(0).uri, "UV.png");
}

}  // namespace
}  // namespace vr::gltf

/*
 * Builds small glTF documents in memory, plays animation clips on them and checks the pose that
 * results: sampled translations, rotations and weights, node matrices, and the errors for clips
 * that cannot be played. animated() makes a one-node document, Loaded parses and validates it, and
 * play() evaluates it at one time. Tests edit the builder's JSON before constructing Loaded,
 * because the document is parsed from the bytes produced at that moment.
 */
#include "engine/scene/glb_pose.h"

#include "engine/scene/transform.h"
#include "support/expect_error.h"
#include "support/glb_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vr {
namespace {

using Json = nlohmann::json;

// A parsed, loaded and validated document with the bytes it points into.
struct Loaded {
    // Has to stay declared before doc: members are initialised in declaration order, and doc is
    // parsed from this string.
    std::string bytes;
    gltf::Document doc;
    explicit Loaded(const test::GlbBuilder& b) : bytes(b.glb()), doc(gltf::parse(bytes)) {
        // An error thrown here leaves the constructor, so a test can expect a bad document to fail
        // before any clip is played.
        gltf::loadBuffers(doc, nullptr);
        gltf::validate(doc);
    }
};

// The default authority lets clips play; ClipFailures passes another one to have the same clip
// refused.
Json root(const std::string& authority = "nativeTRS") {
    return {{"id", "root"}, {"assetId", "model"}, {"transformAuthority", authority}};
}

// Starts at 0 with speed 1 and a 10 second window, so the time given to play() is also the time on
// the sampler's keys. The index goes into the pointer unchecked: clip(-1) gives "/animations/-1".
Json clip(int animation, const std::string& root = "root") {
    return {{"instanceRootId", root},      {"assetId", "model"}, {"sourceAnimation", "/animations/" + std::to_string(animation)},
            {"startSeconds", 0.0},        {"inSeconds", 0.0},
            {"outSeconds", 10.0},         {"speed", 1.0},
            {"mode", "clamp"}};
}

// One node animated by one channel over keys at 0, 1 and 2 seconds.
test::GlbBuilder animated(const std::string& path, const std::string& interpolation, const std::vector<float>& output,
                          const std::string& type) {
    test::GlbBuilder b;
    b.json["nodes"] = {Json::object()};
    // In a fresh builder the key times become accessor 0 and the key values accessor 1; later
    // tests patch them by these numbers.
    const std::size_t input = b.addFloats({0, 1, 2}, "SCALAR");
    const std::size_t values = b.addFloats(output, type);
    const Json channel = {{"sampler", 0}, {"target", {{"node", 0}, {"path", path}}}};
    const Json sampler = {{"input", input}, {"output", values}, {"interpolation", interpolation}};
    b.json["animations"] = Json::array({{{"channels", Json::array({channel})}, {"samplers", Json::array({sampler})}}});
    return b;
}

// Clips write over the rest pose, so that comes first. The matrices come last because they are
// derived from the local transforms; computed earlier, they would miss the animation.
GlbPose play(const Loaded& loaded, const std::vector<Json>& clips, double time, const Json& instanceRoot = root()) {
    GlbPose pose = restPose(loaded.doc);
    std::vector<const Json*> list;
    for (const Json& c : clips) list.push_back(&c);
    applyClips(pose, loaded.doc, instanceRoot, list, time);
    computeNodeMatrices(pose, loaded.doc);
    return pose;
}

TEST(GlbPose, TranslationInterpolationsAtAndBetweenKeys) {
    // Cubic splines store in-tangent, value, out-tangent per key.
    const std::vector<float> cubic{0, 0, 0, 0, 0, 0, 1, 1, 1,  1, 1, 1, 4, 4, 4, 1, 1, 1,  0, 0, 0, 8, 8, 8, 0, 0, 0};
    struct Case {
        const char* interpolation;
        std::vector<float> output;
        double time;
        float x;
    };
    // The keys hold x = 0, 4, 8 at 0, 1, 2 s. STEP keeps 0 at 0.5 and already gives 4 at key 1.0.
    // LINEAR gives 4 * 0.25 = 1 at 0.25, 4 + 0.5 * 4 = 6 at 1.5, and past the last key it stays at
    // 8. At a key the cubic spline returns the middle one of its three stored vectors, untouched
    // by the tangents.
    const std::vector<Case> cases = {
        {"STEP", {0, 0, 0, 4, 4, 4, 8, 8, 8}, 0.5, 0.0f},   {"STEP", {0, 0, 0, 4, 4, 4, 8, 8, 8}, 1.0, 4.0f},
        {"LINEAR", {0, 0, 0, 4, 4, 4, 8, 8, 8}, 0.25, 1.0f}, {"LINEAR", {0, 0, 0, 4, 4, 4, 8, 8, 8}, 1.5, 6.0f},
        {"LINEAR", {0, 0, 0, 4, 4, 4, 8, 8, 8}, 5.0, 8.0f},  {"CUBICSPLINE", cubic, 1.0, 4.0f},
        {"CUBICSPLINE", cubic, 2.0, 8.0f},
        // h00 v0 + h10 m0 + h01 v1 + h11 m1 at u = 1/2, delta 1: 0.5*0 + 0.125*1 + 0.5*4 - 0.125*1.
        {"CUBICSPLINE", cubic, 0.5, 2.0f},
    };
    for (const Case& c : cases) {
        Loaded loaded(animated("translation", c.interpolation, c.output, "VEC3"));
        const GlbPose pose = play(loaded, {clip(0)}, c.time);
        EXPECT_FLOAT_EQ(pose.translations[0].x, c.x) << c.interpolation << " " << c.time;
        // Column 3 of a glm matrix is the translation. The node has no parent, so its matrix
        // carries the local value unchanged.
        EXPECT_FLOAT_EQ(pose.nodeMatrices[0][3][0], c.x);
    }
}

TEST(GlbPose, LinearRotationsTurnSphericallyAndStayUnit) {
    const float s = std::sqrt(0.5f);
    // Quaternions in glTF order x, y, z, w: identity, a quarter turn about z, and a half turn
    // about z.
    Loaded loaded(animated("rotation", "LINEAR", {0, 0, 0, 1, 0, 0, s, s, 0, 0, 1, 0}, "VEC4"));
    const glm::quat q = play(loaded, {clip(0)}, 0.5).rotations[0];
    // Halfway to a quarter turn about z: an eighth turn.
    EXPECT_NEAR(q.z, std::sin(glm::pi<float>() / 8), 1e-6f);
    // A quaternion holds half the angle, so an eighth turn (45 degrees) has sin and cos of pi/8,
    // about 0.383 and 0.924. Averaging the components without normalising would give 0.354 and
    // 0.854, which is not unit length.
    EXPECT_NEAR(q.w, std::cos(glm::pi<float>() / 8), 1e-6f);
}

TEST(GlbPose, WeightsChannelsWriteOneValuePerTarget) {
    // Two morph targets mean two scalars per key: (0, 1), (1, 0), (2, 2). Time 0.5 lies halfway
    // between the first two pairs, which makes both weights 0.5.
    test::GlbBuilder b = animated("weights", "LINEAR", {0, 1, 1, 0, 2, 2}, "SCALAR");
    const std::size_t position = b.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const std::size_t offset = b.addFloats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    const Json target = {{"POSITION", offset}};
    const Json primitive = {{"attributes", {{"POSITION", position}}}, {"targets", Json::array({target, target})}};
    b.json["meshes"] = Json::array({{{"primitives", Json::array({primitive})}}});
    b.json["nodes"][0]["mesh"] = 0;
    Loaded loaded(b);
    const GlbPose pose = play(loaded, {clip(0)}, 0.5);
    EXPECT_EQ(pose.weights[0], (std::vector<float>{0.5f, 0.5f}));
}

TEST(GlbPose, ChannelsWithoutTargetNodeOrWithOtherPathsAreSkipped) {
    test::GlbBuilder b = animated("translation", "LINEAR", {0, 0, 0, 4, 4, 4, 8, 8, 8}, "VEC3");
    // One channel names no node, the other a path outside translation, rotation, scale and
    // weights. Playing either as a translation would give 4 at 1 s instead of the rest value 0.
    b.json["animations"][0]["channels"] = {{{"sampler", 0}, {"target", {{"path", "translation"}}}},
                                           {{"sampler", 0}, {"target", {{"node", 0}, {"path", "pointer"}}}}};
    Loaded loaded(b);
    EXPECT_EQ(play(loaded, {clip(0)}, 1.0).translations[0], glm::vec3(0));
}

TEST(GlbPose, ClipFailures) {
    Loaded loaded(animated("translation", "LINEAR", {0, 0, 0, 4, 4, 4, 8, 8, 8}, "VEC3"));
    // Both clips drive the translation of node 0. That is refused even though they agree on the
    // value.
    test::expectError([&] { play(loaded, {clip(0), clip(0)}, 1.0); }, "ANIMATION_CHANNEL_CONFLICT",
                      "Multiple animation channels");
    test::expectError([&] { play(loaded, {clip(0)}, 1.0, root("hostWorldMatrix")); }, "ANIMATION_CHANNEL_CONFLICT",
                      "Native clip with host world state");
    // The document has a single animation, index 0, so neither 1 nor -1 names one.
    test::expectError([&] { play(loaded, {clip(1)}, 1.0); }, "REFERENCE_MISSING", "Animation missing");
    test::expectError([&] { play(loaded, {clip(-1)}, 1.0); }, "REFERENCE_MISSING", "Animation missing");
    // Animation 0 exists, but the clip names an asset other than the root's "model", and this
    // counts as a missing animation.
    Json otherAsset = clip(0);
    otherAsset["assetId"] = "other";
    test::expectError([&] { play(loaded, {otherAsset}, 1.0); }, "REFERENCE_MISSING", "Animation missing");
    // Neither pointer yields an index: "/anim/0" is shorter than the "/animations/" prefix, and
    // "x" has no digits.
    Json shortPointer = clip(0), noIndex = clip(0);
    shortPointer["sourceAnimation"] = "/anim/0";
    noIndex["sourceAnimation"] = "/animations/x";
    // No contract error: the caller reports such a failure as an internal one.
    EXPECT_THROW(play(loaded, {shortPointer}, 1.0), std::invalid_argument);
    EXPECT_THROW(play(loaded, {noIndex}, 1.0), std::invalid_argument);
    // The index is read as std::stoi reads numbers: leading blanks and a sign are accepted and
    // trailing text is ignored, so this plays animation 0.
    Json padded = clip(0);
    padded["sourceAnimation"] = "/animations/ +0abc";
    EXPECT_FLOAT_EQ(play(loaded, {padded}, 1.0).translations[0].x, 4.0f);
}

TEST(GlbPose, UnreadableSamplersFailInsteadOfReadingZeros) {
    // An empty sampler never gets as far as a clip: it has no key 0 to read.
    test::GlbBuilder empty = animated("translation", "LINEAR", {0, 0, 0}, "VEC3");
    empty.json["accessors"][0]["count"] = 0;
    // Loaded is constructed inside the lambda because the error comes from construction, not from
    // play().
    test::expectError([&] { Loaded loaded(empty); }, "PACKAGE_INVALID", "GLB buffers/validation failed");

    test::GlbBuilder sparse = animated("translation", "LINEAR", {0, 0, 0, 4, 4, 4, 8, 8, 8}, "VEC3");
    const std::size_t ids = sparse.addIndices16({0});
    // Makes the key values sparse, with element 0 to be replaced; 5123 is glTF's unsigned short,
    // matching addIndices16. The document still loads, and the error appears only when the clip
    // reads its sampler.
    sparse.json["accessors"][1]["sparse"] = {{"count", 1},
                                             {"indices", {{"bufferView", sparse.json["accessors"][ids]["bufferView"]},
                                                          {"componentType", 5123}}},
                                             {"values", {{"bufferView", 1}}}};
    Loaded loaded(sparse);
    test::expectError([&] { play(loaded, {clip(0)}, 1.0); }, "PACKAGE_INVALID", "Accessor read failed");
}

TEST(GlbPose, HugeDatalessSamplersExceedTheKeyBudget) {
    test::GlbBuilder b = animated("translation", "LINEAR", {0, 0, 0, 4, 4, 4, 8, 8, 8}, "VEC3");
    // One key over the limit. The accessors below have no buffer view, which glTF allows and
    // defines as zeros, so the huge count needs no data.
    const std::uint64_t keys = animationKeyBudget + 1;
    b.json["accessors"].push_back({{"componentType", 5126}, {"count", keys}, {"type", "SCALAR"}});
    b.json["accessors"].push_back({{"componentType", 5126}, {"count", keys}, {"type", "VEC3"}});
    b.json["animations"][0]["samplers"][0]["input"] = 2;
    b.json["animations"][0]["samplers"][0]["output"] = 3;
    Loaded loaded(b);
    test::expectError([&] { play(loaded, {clip(0)}, 1.0); }, "IMPORT_LIMIT_EXCEEDED",
                      "glTF animation exceeds import budget");
}

TEST(GlbPose, MemoisedNodeMatricesMatchThePlainProductOnADeepChain) {
    test::GlbBuilder b;
    const int depth = 20000;
    Json nodes = Json::array();
    for (int i = 0; i < depth; ++i) {
        // Offsets and angles vary along the chain, so a skipped or repeated node changes the
        // product. The sin and cos pair keeps each quaternion at unit length.
        Json node = {{"translation", {0.5 * (i % 3), 1.0, -0.25}}, {"rotation", {0, 0, std::sin(0.01 * i), std::cos(0.01 * i)}}};
        if (i + 1 < depth) node["children"] = {i + 1};
        nodes.push_back(std::move(node));
    }
    b.json["nodes"] = std::move(nodes);
    Loaded loaded(b);
    const GlbPose pose = play(loaded, {}, 0.0);
    glm::mat4 world(1.0f);
    for (int i = 0; i < depth; ++i) {
        world = world * trs(pose.translations[i], pose.rotations[i], pose.scales[i]);
        // The comparison is exact, so the product must be formed as parent times local from the
        // root down; another grouping could round differently. Only nodes 0, 997, 1994 and so on
        // are compared, plus the last.
        if (i % 997 == 0 || i == depth - 1) {
            ASSERT_EQ(pose.nodeMatrices[i], world) << i;
        }
    }
}

}  // namespace
}  // namespace vr

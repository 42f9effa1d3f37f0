// Scene evaluations: tracks, world matrices, motion, instances, lights, errors.
#include "evaluation.h"

#include "core/canonical.h"
#include "core/error.h"
#include "core/sample_hash.h"
#include "core/occurrence_id.h"
#include "engine/scene/transform.h"
#include "engine_package.h"
#include "support/expect_error.h"
#include "support/glb_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace vr {
namespace {
using Json = nlohmann::json;
using test::Package;

const float inf = std::numeric_limits<float>::infinity();

// Each entry of keys is a pair of time and value. The id ends with the number of keys, so two
// tracks for the same node and channel get different ids only if their key counts differ: the
// tracks of "the later track wins" become "track-n-translation2" and "track-n-translation1".
Json track(const std::string& target, const std::string& channel, const std::string& interpolation,
           const Json& keys) {
    Json list = Json::array();
    for (const Json& key : keys) list.push_back({{"timeSeconds", key[0]}, {"value", key[1]}});
    return {{"id", "track-" + target + "-" + channel + std::to_string(keys.size())},
            {"targetNodeId", target},
            {"channel", channel},
            {"interpolation", interpolation},
            {"keys", list}};
}

// glm stores matrices by column, so the fourth column holds the translation.
glm::vec3 translationOf(const glm::mat4& m) {
    return glm::vec3(m[3]);
}

// A package with native mesh asset "mesh" (two one-triangle groups) placed by node "a".
struct MeshPackage {
    MeshPackage() {
        package.addAsset("mesh", "mesh", "mesh.json", test::trianglePayload(2, 2).dump());
        package.addMeshNode("a", "mesh");
    }
    // Finds a node by a linear search and returns a reference into the scene's array. nlohmann
    // keeps arrays in a std::vector, so adding another node can leave the reference dangling; use
    // it at once, as the tests here do.
    Json& node(const std::string& id) {
        for (Json& n : package.scene["nodes"])
            if (n["id"] == id) return n;
        // An unknown id throws instead of adding a node, so a misspelt id fails the test loudly.
        throw std::logic_error("no node " + id);
    }
    // Tests finish their edits to the package before calling this; later changes to a scene go
    // through a separate state passed to evaluate.
    test::Evaluation engine() { return {package.root(), package.scene}; }
    Package package;
};

// Two nodes with two groups each give four instances, ordered by node first and group second:
// instance 2 is group 0 of "b".
TEST(Build, InstancesFollowNodesAndGroupsInOrder) {
    MeshPackage m;
    m.node("a")["translation"] = {0, 0, -5};
    m.package.addMeshNode("b", "mesh")["translation"] = {0, 10, -5};
    test::Evaluation engine = m.engine();
    engine.evaluate(0);

    // An assertion rather than an expectation, because the loop below indexes up to 3.
    ASSERT_EQ(engine.scene().instances.size(), 4u);
    const auto& meshes = engine.assets.nativeMeshes().at("mesh");
    const char* nodes[] = {"a", "a", "b", "b"};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Instance& instance = engine.scene().instances[i];
        EXPECT_EQ(instance.mesh, meshes[i % 2]);  // both nodes share the group meshes
        EXPECT_EQ(instance.occurrenceId, primitiveId(nodes[i], "/groups/" + std::to_string(i % 2)));
        EXPECT_EQ(instance.material, engine.assets.defaultModel());
        EXPECT_EQ(instance.handedness, 1.0f);
    }
    EXPECT_EQ(translationOf(engine.scene().instances[2].world), glm::vec3(0, 10, -5));

    // Group 1 of node b: the triangle (1,0)-(2,0)-(1,1) moved by (0, 10, -5).
    EmbreeHit hit;
    // The ray meets the triangle a quarter of the way along both legs, which is inside because
    // 0.25 + 0.25 < 1. It starts at z = 0 and the triangle lies at z = -5, hence the distance of
    // 5. The instance number in the hit is the index into instances.
    ASSERT_TRUE(embreeIntersect(engine.scene().topScene.get(), {1.25f, 10.25f, 0}, {0, 0, -1}, 0, inf, hit));
    EXPECT_EQ(hit.instance, 3u);
    EXPECT_FLOAT_EQ(hit.distance, 5);
    ASSERT_TRUE(embreeIntersect(engine.scene().topScene.get(), {0.25f, 0.25f, 0}, {0, 0, -1}, 0, inf, hit));
    EXPECT_EQ(hit.instance, 0u);
}

// Handedness is -1 when the scale mirrors the node, and the normal matrix carries the inverse
// scale: 2 becomes 0.5.
TEST(Build, InstanceMatricesAndHandedness) {
    struct Case {
        Json scale;
        float handedness;
        glm::mat3 normalMatrix;
    };
    for (const Case& c : {Case{{-1, 1, 1}, -1.0f, glm::mat3(glm::vec3(-1, 0, 0), {0, 1, 0}, {0, 0, 1})},
                          Case{{2, 2, 2}, 1.0f, glm::mat3(0.5f)}}) {
        SCOPED_TRACE(c.scale.dump());
        MeshPackage m;
        m.node("a")["scale"] = c.scale;
        test::Evaluation engine = m.engine();
        engine.evaluate(0);
        const Instance& instance = engine.scene().instances.at(0);
        EXPECT_EQ(instance.handedness, c.handedness);
        EXPECT_EQ(instance.normalMatrix, c.normalMatrix);
        // Exact comparison works because 1, -1 and 2 all have exact reciprocals in floating point;
        // a scale such as 3 would need a tolerance.
        EXPECT_EQ(instance.inverseWorld * instance.world, glm::mat4(1));
    }
}

TEST(Build, MaterialOverridesPickSceneMaterialsByOccurrence) {
    MeshPackage m;
    m.package.scene["materials"].push_back(test::plainMaterial("metal"));
    const std::string group0 = primitiveId("a", "/groups/0"), group1 = primitiveId("a", "/groups/1");
    // The material is taken as Json so that a caller can pass null as well as an id.
    auto entry = [](const std::string& id, const Json& material) {
        return Json{{"primitiveOccurrenceId", id}, {"materialId", material}, {"outline", nullptr}};
    };
    // Group 0 has three entries and ends up with "metal", so the null entry after it does not
    // clear the override already made.
    m.node("a")["materialOverrides"] = {entry(group0, "skin"), entry(group0, "metal"), entry(group0, nullptr),
                                        entry(group1, "missing")};
    test::Evaluation engine = m.engine();
    engine.evaluate(0);
    EXPECT_EQ(engine.scene().instances[0].material->material["id"], "metal");  // the later entry wins
    EXPECT_EQ(engine.scene().instances[1].material, engine.assets.defaultModel());  // no such material
}

// Outside its keys a track holds the nearest key's value, and a track for an unknown node is
// passed over without an error. The "one key" case shows the first rule best: time 0 lies before
// the key at 5, yet the node is already at x = 7.
TEST(Build, TracksAtTimes) {
    struct Case {
        const char* name;
        Json tracks;
        double time;
        glm::vec3 translation;
    };
    // At time 2 the blend weight is (2 - 1) / (3 - 1) = 0.5, which puts x at 2.
    const Json linear = track("n", "translation", "linear", {{1, {0, 0, 0}}, {3, {4, 0, 0}}});
    const std::vector<Case> cases = {
        {"before the first key", {linear}, 0, {0, 0, 0}},
        {"between keys", {linear}, 2, {2, 0, 0}},
        {"at the last key", {linear}, 3, {4, 0, 0}},
        {"after the last key", {linear}, 9, {4, 0, 0}},
        {"step holds the earlier key", {track("n", "translation", "step", {{1, {0, 0, 0}}, {3, {4, 0, 0}}})}, 2.9,
         {0, 0, 0}},
        {"one key", {track("n", "translation", "linear", {{5, {7, 0, 0}}})}, 0, {7, 0, 0}},
        {"a fourth number is carried", {track("n", "translation", "linear", {{0, {1, 2, 3, 4}}})}, 0, {1, 2, 3}},
        {"the later track wins",
         {linear, track("n", "translation", "linear", {{0, {0, 9, 0}}})}, 2, {0, 9, 0}},
        {"no such node", {track("nobody", "translation", "linear", {{0, {0, 9, 0}}})}, 2, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Package package;
        package.addNode("n");
        package.scene["tracks"] = c.tracks;
        test::Evaluation engine(package.root(), package.scene);
        engine.evaluate(c.time);
        EXPECT_EQ(translationOf(engine.scene().worldMatrices.at("n")), c.translation);
    }
}

// The two keys q and -q are the same rotation. Blending them without flipping one sign would pass
// through the zero quaternion at 0.5, which cannot be normalised, so the node has to keep the
// identity matrix at each of these times.
TEST(Build, RotationTracksInterpolateTheShorterWay) {
    Package package;
    package.addNode("n");
    package.scene["tracks"] = {track("n", "rotation", "linear", {{0, {0, 0, 0, 1}}, {1, {0, 0, 0, -1}}})};
    test::Evaluation engine(package.root(), package.scene);
    for (double t : {0.25, 0.5, 0.75}) {
        engine.evaluate(t);
        EXPECT_EQ(engine.scene().worldMatrices.at("n"), glm::mat4(1)) << t;
    }

    package.scene["tracks"] = {track("n", "rotation", "linear", {{0, {0, 0, 0, 1}}, {1, {0, 0, 1, 0}}})};
    // Quaternions are written x, y, z, w, so the last key is a half turn about z and the middle of
    // the track is a quarter turn.
    test::Evaluation quarter(package.root(), package.scene);
    quarter.evaluate(0.5);  // 90 degrees about z
    const glm::mat4 m = quarter.scene().worldMatrices.at("n");
    EXPECT_NEAR(m[0][0], 0, 1e-6);
    // Column 0 is where the x axis goes; a value of 1 in its y row means it turned to +Y, which
    // fixes the direction of the turn as well as its size.
    EXPECT_NEAR(m[0][1], 1, 1e-6);
}

TEST(Build, HostMatricesIgnoreMovedParents) {
    Package package;
    package.addNode("parent")["translation"] = {1, 0, 0};
    package.addNode("native", "parent");
    // The reference stays usable below because no node is added after this one.
    Json& host = package.addNode("host", "parent");
    // A host node takes its world matrix as given, and its translation, rotation and scale are
    // null. The parent named here has no effect on it.
    host["transformAuthority"] = "hostWorldMatrix";
    host["translation"] = nullptr;
    host["rotation"] = nullptr;
    host["scale"] = nullptr;
    // Written column by column, so the translation (0, 0, 7) is in elements 12 to 14.
    host["worldMatrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 7, 1};
    package.scene["tracks"] = {track("parent", "translation", "step", {{0, {5, 0, 0}}})};
    test::Evaluation engine(package.root(), package.scene);
    engine.evaluate(0);
    // The track replaces the parent's own translation of 1 instead of adding to it, so the child
    // is at 5, not 6.
    EXPECT_EQ(translationOf(engine.scene().worldMatrices.at("native")), glm::vec3(5, 0, 0));
    EXPECT_EQ(translationOf(engine.scene().worldMatrices.at("host")), glm::vec3(0, 0, 7));

    package.scene["tracks"] = {track("host", "translation", "step", {{0, {5, 0, 0}}})};
    test::Evaluation conflict(package.root(), package.scene);
    // The scene is accepted when the evaluation is constructed; the conflict comes up only on
    // evaluate.
    test::expectError([&] { conflict.evaluate(0); }, "ANIMATION_CHANNEL_CONFLICT", "Host/native channel conflict");
}

// A walk that recursed from child to parent would need one stack frame per link, 100,000 here. The
// result still has to equal the product that recursion would give.
TEST(Build, DeepParentChainsGiveTheRecursiveProducts) {
    Package package;
    const std::size_t depth = 100'000;
    Json& nodes = package.scene["nodes"];
    Json link = nodes[0];
    link["translation"] = {0.001, 0, 0};
    // The sine and cosine of 0.05, so each link turns 0.1 radians about z.
    link["rotation"] = {0, 0, 0.0499792, 0.9987503};
    for (std::size_t i = 0; i < depth; ++i) {
        link["id"] = "c" + std::to_string(i);
        link["parentId"] = i == 0 ? Json("root") : Json("c" + std::to_string(i - 1));
        nodes.push_back(link);
    }
    test::Evaluation engine(package.root(), package.scene);
    engine.evaluate(0);

    const glm::mat4 local = trs(vec3(link["translation"]), quaternion(link["rotation"]), glm::vec3(1));
    glm::mat4 expected = engine.scene().worldMatrices.at("root");
    // Multiplies from the root downwards, parent times local. Float products depend on grouping,
    // so the exact comparison below holds only if the build multiplies in this same order.
    for (std::size_t i = 0; i < depth; ++i) expected = expected * local;
    EXPECT_EQ(engine.scene().worldMatrices.at("c" + std::to_string(depth - 1)), expected);
}

// The numbers are valid doubles in the JSON, but 1e39 is above the largest float, about 3.4e38,
// and becomes infinite when narrowed.
TEST(Build, TransformValuesBeyondFloatRangeEndTheBuild) {
    const std::vector<std::pair<const char*, std::function<void(Package&)>>> cases = {
        {"a track key of 1e39",
         [](Package& p) { p.scene["tracks"] = {track("n", "translation", "step", {{0, {1e39, 0, 0}}})}; }},
        {"a rotation key of -1e39",
         [](Package& p) { p.scene["tracks"] = {track("n", "rotation", "step", {{0, {0, 0, 0, -1e39}}})}; }},
        {"nested scales",
         [](Package& p) {
             // Each scale fits in a float, but their product of 1e40 does not, so the overflow
             // appears only in the child's world matrix and checking local values alone would miss
             // it.
             p.addNode("big")["scale"] = {1e20, 1, 1};
             p.addNode("bigger", "big")["scale"] = {1e20, 1, 1};
         }},
    };
    for (const auto& [name, mutate] : cases) {
        SCOPED_TRACE(name);
        Package package;
        package.addNode("n");
        mutate(package);
        test::Evaluation engine(package.root(), package.scene);
        test::expectError([&] { engine.evaluate(0); }, "MATRIX_INVALID", "Nonfinite matrix");
    }
}

// The short key is at 1 second while the build is at 0, where a step track uses the first key. The
// error therefore shows that keys are checked even when the requested time does not need them.
TEST(Build, RotationTrackWithThreeNumbersIsRefused) {
    Package package;
    package.addNode("n");
    package.scene["tracks"] = {track("n", "rotation", "step", {{0, {0, 0, 0, 1}}, {1, {0, 0, 0}}})};
    test::Evaluation engine(package.root(), package.scene);
    test::expectError([&] { engine.evaluate(0); }, "SCHEMA_INVALID", "Rotation track needs four numbers");
}

// A node scaled to zero, the usual way to hide it, makes its inverse
// transform unusable; a ray through it must not reach Embree's assertions.
TEST(Build, NodeScaledToZeroIsPlacedButNeverHit) {
    MeshPackage m;
    // Node "a" stands in front of "b" on the same line of sight, so any hit on it would hide "b".
    m.node("a")["translation"] = {0, 0, -5};
    m.package.addMeshNode("b", "mesh")["translation"] = {0, 0, -9};
    m.package.scene["tracks"] = {track("a", "scale", "step", {{0, {0, 0, 0}}})};
    test::Evaluation engine = m.engine();
    engine.evaluate(0);
    // The collapsed node keeps its two instances, so the numbering does not shift and "b" starts
    // at index 2.
    ASSERT_EQ(engine.scene().instances.size(), 4u);
    EmbreeHit hit;
    ASSERT_TRUE(embreeIntersect(engine.scene().topScene.get(), {0.25f, 0.25f, 0}, {0, 0, -1}, 0, inf, hit));
    EXPECT_EQ(hit.instance, 2u);
    EXPECT_FLOAT_EQ(hit.distance, 9);
    // The range ends at 6, past "a" at 5 but short of "b" at 9. The ray runs straight through (0,
    // 0, -5), the point to which "a" has collapsed.
    EXPECT_FALSE(embreeOccluded(engine.scene().topScene.get(), {0, 0, 0}, {0, 0, -1}, 0, 6));
}

TEST(Build, NodeReferenceErrors) {
    MeshPackage m;
    m.node("a")["sourceNode"] = "/mesh/";
    test::Evaluation engine = m.engine();
    test::expectError([&] { engine.evaluate(0); }, "REFERENCE_MISSING", "Invalid native mesh pointer");

    // An evaluated scene can catalogue assets never loaded.
    MeshPackage base;
    test::Evaluation loaded = base.engine();
    Json state = base.package.scene;
    state["assets"].push_back(state["assets"][0]);
    // The package has a single asset, so the copy just added is at index 1.
    state["assets"][1]["id"] = "later";
    state["nodes"].push_back(state["nodes"].back());
    state["nodes"].back()["id"] = "b";
    state["nodes"].back()["assetId"] = "later";
    // "later" is a copy of the native mesh asset, yet the message speaks of a GLB: this is the
    // text for an asset id that was not loaded, whatever its kind.
    test::expectError([&] { loaded.evaluate(0, &state); }, "REFERENCE_MISSING", "GLB asset not loaded");
}

TEST(Build, GlbNodePointers) {
    test::GlbBuilder glb;
    const std::size_t position = glb.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    // The three nodes share one position accessor and have indices 0 to 2.
    for (int i = 0; i < 3; ++i) glb.addMeshNode({{"POSITION", position}});
    struct Case {
        Json pointer;
        const char* message;  // nullptr: accepted
    };
    // The accepted cases fix how lenient the parser is: text after the number is ignored ("2a" is
    // node 2), leading space and a plus sign are allowed, and the word before the number is not
    // compared. Without digits the pointer is bad; a number that is negative, too large or beyond
    // integer range counts as a missing node instead.
    for (const Case& c : {Case{"/nodes/2", nullptr}, Case{"/nodes/2a", nullptr}, Case{"/nodes/ +1", nullptr},
                          Case{"/xxxxx/0", nullptr}, Case{"/nodes/a", "Bad GLB node pointer"},
                          Case{"/node", "Bad GLB node pointer"}, Case{"/nodes/", "Bad GLB node pointer"},
                          Case{"/nodes/-1", "GLB node missing"}, Case{"/nodes/3", "GLB node missing"},
                          Case{"/nodes/99999999999999999999999", "GLB node missing"}}) {
        SCOPED_TRACE(c.pointer.dump());
        Package package;
        package.addAsset("model", "glb", "model.glb", glb.glb());
        package.addMeshNode("g", "model", c.pointer);
        test::Evaluation engine(package.root(), package.scene);
        if (c.message)
            test::expectError([&] { engine.evaluate(0); }, "REFERENCE_MISSING", c.message);
        else
            EXPECT_NO_THROW(engine.evaluate(0));
    }
}

// Five samples of one triangle at rate 2; sample s moves it by s along x,
// with normals (0, 0, 2).
struct MotionScene {
    // Each sample is 18 floats, nine for positions and then nine for normals, so the five samples
    // take 90 floats or 360 bytes.
    MotionScene() {
        Json payload = test::trianglePayload();
        // At rate 2 the motion frame is twice the time, and the last sample, 4, is reached at 2
        // seconds.
        payload["motion"] = {{"assetId", "motion"}, {"samples", 5}, {"rate", 2}};
        std::vector<float> values;
        for (int s = 0; s < 5; ++s) {
            // Gives the vertices (s, 0, 0), (s + 1, 0, 0) and (s, 1, 0), so the x of vertices 0
            // and 2 reads back the motion frame directly.
            for (int v = 0; v < 3; ++v)
                for (float x : {float(s + (v == 1)), float(v == 2), 0.0f}) values.push_back(x);
            // The normals have length 2 on purpose: a test that expects (0, 0, 1) then also proves
            // they are normalised.
            for (int v = 0; v < 3; ++v)
                for (float x : {0.0f, 0.0f, 2.0f}) values.push_back(x);
        }
        bytes.assign(values.size() * 4, '\0');
        std::memcpy(bytes.data(), values.data(), bytes.size());
        package.addAsset("mesh", "mesh", "mesh.json", payload.dump());
        package.addAsset("motion", "binary", "motion.bin", bytes);
        package.addMeshNode("a", "mesh");
    }
    Package package;
    // Kept so that a test can damage a copy and write it over the file.
    std::string bytes;
};

TEST(Build, NativeMotionBlendsItsSamples) {
    MotionScene m;
    m.package.addMeshNode("b", "mesh");
    test::Evaluation engine(m.package.root(), m.package.scene);
    // The build moves the loaded mesh in place, so this one reference shows the new vertices after
    // each evaluate.
    const Mesh& mesh = *engine.assets.nativeMeshes().at("mesh")[0];
    // Time 1.25 is frame 2.5, halfway between samples 2 and 3. Time 10 would be frame 20 and is
    // held at the last sample, 4; negative time is held at 0.
    for (auto [time, x] : std::vector<std::pair<double, float>>{{1.25, 2.5f}, {10, 4}, {-1, 0}, {0.1, 0.2f}}) {
        SCOPED_TRACE(time);
        engine.evaluate(time);
        EXPECT_FLOAT_EQ(mesh.positions[2].x, x);
        EXPECT_EQ(mesh.positions[2].y, 1.0f);
        EXPECT_EQ(mesh.normals[2], glm::vec3(0, 0, 1));
        EXPECT_EQ(engine.scene().instances[0].mesh->meshScene.get(), engine.scene().instances[1].mesh->meshScene.get());
    }
    // lastFrame is in motion frames, not seconds: 0.1 * 2 = 0.2.
    EXPECT_DOUBLE_EQ(engine.assets.nativeMotions().at("mesh").lastFrame, 0.2);

    // The same motion frame again recommits nothing.
    const RTCScene committed = mesh.meshScene.get();
    engine.evaluate(0.1);
    EXPECT_EQ(mesh.meshScene.get(), committed);

    // Moved vertices are what rays see, and only where they are now.
    engine.evaluate(1.25);
    EmbreeHit hit;
    EXPECT_TRUE(embreeIntersect(engine.scene().topScene.get(), {2.75f, 0.25f, 1}, {0, 0, -1}, 0, inf, hit));
    // At frame 0.2 the triangle covered x = 0.45; at frame 2.5 it starts at x = 2.5. A hit here
    // would mean that Embree still held the earlier vertices.
    EXPECT_FALSE(embreeIntersect(engine.scene().topScene.get(), {0.45f, 0.25f, 1}, {0, 0, -1}, 0, inf, hit));
}

TEST(Build, HiddenNativeNodesDoNotMove) {
    MotionScene m;
    m.package.scene["nodes"].back()["visible"] = false;
    test::Evaluation engine(m.package.root(), m.package.scene);
    engine.evaluate(1.25);
    EXPECT_TRUE(engine.scene().instances.empty());
    // -1 is the value before any motion was applied, so the hidden node did not cause the mesh to
    // be moved.
    EXPECT_EQ(engine.assets.nativeMotions().at("mesh").lastFrame, -1.0);
}

TEST(Build, NonfiniteMotionValuesEndTheBuild) {
    MotionScene m;
    std::string bytes = m.bytes;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Sample 2 starts at float 36, and the y of its vertex 1 is 4 floats further on: float 40,
    // byte 160.
    std::memcpy(bytes.data() + 4 * (2 * 18 + 4), &nan, 4);  // sample 2, vertex 1, y
    test::writeFile(m.package.root() / "motion.bin", bytes);
    // The motion asset was added second, so it is at index 1. Its hash has to follow the rewritten
    // file.
    m.package.scene["assets"][1]["sha256"] = sha(bytes);
    test::Evaluation engine(m.package.root(), m.package.scene);
    // Time 0.5 is exactly frame 1. NaN times 0 is still NaN, so this passes only if a sample with
    // weight 0 stays out of the blended values.
    EXPECT_NO_THROW(engine.evaluate(0.5));  // samples 1 and 2 blended only with weight 0
    test::expectError([&] { engine.evaluate(1.25); }, "FRAME_NONFINITE", "Nonfinite native mesh motion value");

    // The failure stopped part way through the mesh; the next build at the
    // frame before it moves and commits the mesh whole again.
    engine.evaluate(0.5);
    const Mesh& mesh = *engine.assets.nativeMeshes().at("mesh")[0];
    EXPECT_EQ(mesh.positions[0], glm::vec3(1, 0, 0));
    EmbreeHit hit;
    EXPECT_TRUE(embreeIntersect(engine.scene().topScene.get(), {1.25f, 0.25f, 1}, {0, 0, -1}, 0, inf, hit));
    // x = 2.75 is inside the triangle only at the failed frame 2.5.
    EXPECT_FALSE(embreeIntersect(engine.scene().topScene.get(), {2.75f, 0.25f, 1}, {0, 0, -1}, 0, inf, hit));
}

// Builds a light in which angles are set only for a spot and sizes only for a rectangle; Json() is
// null, so other kinds carry null there.
Json light(const std::string& id, const std::string& kind, const std::string& nodeId) {
    return {{"id", id},
            {"nodeId", nodeId},
            {"kind", kind},
            {"role", "fill"},
            {"color", {1, 1, 1}},
            {"intensity", 3},
            {"castShadow", false},
            {"innerAngleDegrees", kind == "spot" ? Json(30) : Json()},
            {"outerAngleDegrees", kind == "spot" ? Json(45) : Json()},
            {"width", kind == "rectangle" ? Json(2) : Json()},
            {"height", kind == "rectangle" ? Json(1) : Json()}};
}

TEST(Build, LightsFromTheirNodes) {
    Package package;
    Json& node = package.addNode("lamp");
    node["translation"] = {1, 2, 3};
    node["rotation"] = {0.70710678, 0, 0, 0.70710678};  // +90 degrees about x: -Z turns to +Y
    package.scene["lights"].push_back(light("spot", "spot", "lamp"));
    package.scene["lights"].push_back(light("area", "rectangle", "lamp"));
    package.scene["lights"].push_back(light("point", "point", "lamp"));
    test::Evaluation engine(package.root(), package.scene);
    engine.evaluate(0);

    // The package brings one light of its own, which comes first; the three added here follow in
    // order.
    ASSERT_EQ(engine.scene().lights.size(), 4u);
    const LightData& sun = engine.scene().lights[0];
    EXPECT_EQ(sun.kind, 0);
    EXPECT_TRUE(sun.key);
    EXPECT_EQ(sun.direction, glm::vec3(0, 0, -1));
    EXPECT_EQ(sun.intensity, 2.0f);

    const LightData& spot = engine.scene().lights[1];
    EXPECT_EQ(spot.kind, 2);
    EXPECT_FALSE(spot.key);
    EXPECT_EQ(spot.position, glm::vec3(1, 2, 3));
    EXPECT_NEAR(spot.direction.y, 1, 1e-6);
    // The cosine of the full 30 degrees, so the angles are measured from the axis and are not
    // halved.
    EXPECT_NEAR(spot.cosInner, 0.8660254f, 1e-7);
    EXPECT_NEAR(spot.cosOuter, 0.70710677f, 1e-7);
    EXPECT_EQ(spot.idHash, fnv("spot"));
    EXPECT_EQ(spot.edgeU, glm::vec3(0));

    const LightData& area = engine.scene().lights[2];
    EXPECT_EQ(area.kind, 3);
    // The edges span the whole rectangle: width 2 along the node's x axis, and height 1 along its
    // y axis, which the rotation turns to +Z. U × V is then (0, -2, 0), and its negated unit
    // vector is +Y, the same way the spot points.
    EXPECT_EQ(area.edgeU, glm::vec3(2, 0, 0));
    EXPECT_NEAR(area.edgeV.z, 1, 1e-6);
    EXPECT_NEAR(area.direction.y, 1, 1e-6);  // -(U × V) / |U × V|
    // A null angle gives a cosine of 0 for kinds that do not use it.
    EXPECT_EQ(area.cosInner, 0.0f);

    const LightData& point = engine.scene().lights[3];
    EXPECT_EQ(point.kind, 1);
    EXPECT_EQ(point.position, spot.position);
    // A point light still gets the direction of its node.
    EXPECT_EQ(point.direction, spot.direction);
}

TEST(Build, AreaLightsNeedAnArea) {
    // The areas are 1e-14 and 1e-10, so the limit lies somewhere between them.
    for (auto [size, degenerate] : std::vector<std::pair<double, bool>>{{1e-7, true}, {1e-5, false}}) {
        SCOPED_TRACE(size);
        Package package;
        Json area = light("area", "rectangle", "root");
        area["width"] = size;
        area["height"] = size;
        package.scene["lights"].push_back(area);
        test::Evaluation engine(package.root(), package.scene);
        if (degenerate)
            test::expectError([&] { engine.evaluate(0); }, "LIGHT_AREA_INVALID", "Degenerate area light");
        else
            EXPECT_NO_THROW(engine.evaluate(0));
    }
}

TEST(Build, NullLightSizesAreAGeneralFailure) {
    // Each member is set to null on a kind that reads it. The same nulls are harmless on other
    // kinds, as the point light above shows.
    for (const char* member : {"innerAngleDegrees", "height"}) {
        SCOPED_TRACE(member);
        Package package;
        Json l = light("l", member == std::string("height") ? "rectangle" : "spot", "root");
        l[member] = nullptr;
        package.scene["lights"].push_back(l);
        test::Evaluation engine(package.root(), package.scene);
        // The exception comes from nlohmann when null is converted to a number, so it carries none
        // of the project's error codes.
        EXPECT_THROW(engine.evaluate(0), nlohmann::json::type_error);
    }
}

TEST(Build, EvaluatedStatesReplaceTheSceneButNotTheAssets) {
    MeshPackage m;
    test::Evaluation engine = m.engine();
    Json state = m.package.scene;
    state["nodes"].back()["translation"] = {0, 0, -3};
    // The state holds for this one call; the next evaluate without a state uses the package's
    // scene again.
    engine.evaluate(0, &state);
    EXPECT_EQ(translationOf(engine.scene().instances.at(0).world), glm::vec3(0, 0, -3));
    engine.evaluate(0);
    EXPECT_EQ(translationOf(engine.scene().instances.at(0).world), glm::vec3(0, 0, 0));

    // One zero axis in a node's own scale ends the build, unlike the all-zero scale that a track
    // sets in NodeScaledToZeroIsPlacedButNeverHit.
    state["nodes"].back()["scale"] = {0, 1, 1};
    test::expectError([&] { engine.evaluate(0, &state); }, "MATRIX_INVALID", "Singular scale");
}

TEST(Build, PruneKeepsOnlyPrimitiveMeshesInUse) {
    PrimitiveCache cache;
    // This second owner is what keeps the entry; "unused" is owned by the cache alone.
    auto held = std::make_shared<Mesh>();
    cache["held"] = held;
    cache["unused"] = std::make_shared<Mesh>();
    // A null shared_ptr has a use count of 0, not 1, so it does not look like a mesh that only the
    // cache owns.
    cache["empty"] = nullptr;
    prunePrimitiveCache(cache);
    EXPECT_EQ(cache.count("unused"), 0u);
    EXPECT_EQ(cache.count("held"), 1u);
    EXPECT_EQ(cache.count("empty"), 1u);
}

// One GLB triangle shown by root "glb".
void addGlbTriangle(Package& package) {
    test::GlbBuilder model;
    model.addMeshNode({{"POSITION", model.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3")}});
    package.addAsset("model", "glb", "model.glb", model.glb());
    package.addMeshNode("glb", "model", "/nodes/0");
}

TEST(Build, EveryEvaluationPrunesThePrimitiveMeshesItDidNotPlace) {
    Package package;
    addGlbTriangle(package);
    test::Evaluation engine(package.root(), package.scene);
    Json hidden = package.scene;
    hidden["nodes"].back()["visible"] = false;
    engine.evaluate(0);
    ASSERT_EQ(engine.evaluator.primitiveCache().size(), 1u);
    engine.evaluate(0, &hidden);
    EXPECT_TRUE(engine.evaluator.primitiveCache().empty());

    // A mesh someone still holds is kept.
    const std::shared_ptr<Mesh> held = engine.evaluate(0).instances.at(0).mesh;
    engine.evaluate(0, &hidden);
    ASSERT_EQ(engine.evaluator.primitiveCache().size(), 1u);
    EXPECT_EQ(engine.evaluator.primitiveCache().begin()->second, held);
}

TEST(Build, DestructionReleasesEveryMesh) {
    MotionScene m;
    addGlbTriangle(m.package);
    // Weak pointers watch the meshes without keeping them alive, so expired() tells whether the
    // evaluation let go of the last owner.
    std::vector<std::weak_ptr<Mesh>> meshes;
    RTCDevice device;
    {
        test::Evaluation engine(m.package.root(), m.package.scene);
        engine.evaluate(0.3);
        // Frames 0.6 and 2.6 differ, so the native mesh moves twice and anything left over from
        // the first move would count as well.
        engine.evaluate(1.3);
        ASSERT_EQ(engine.evaluator.primitiveCache().size(), 1u);
        meshes.push_back(engine.evaluator.primitiveCache().begin()->second);
        for (const auto& mesh : engine.assets.nativeMeshes().at("mesh")) meshes.push_back(mesh);
        device = engine.assets.device();
        // The extra reference keeps the device alive past the end of the block, so its error state
        // can still be read after the evaluation is gone. It is given back on the last line of the
        // test.
        rtcRetainDevice(device);
    }
    for (const auto& mesh : meshes) EXPECT_TRUE(mesh.expired());
    EXPECT_FALSE(embreeFailed(device));
    rtcReleaseDevice(device);
}

}  // namespace
}  // namespace vr

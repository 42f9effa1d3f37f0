/*
 * Builds small GLB files in memory, imports each through a full package evaluation and checks the
 * placed instances, the import report or the error. A test edits the builder's JSON first, because
 * the package takes its bytes and digest when constructed, then edits the scene, then evaluates.
 * The cases run from ids, visibility and overrides through skinning and morphing to failures and
 * attribute layouts. Expected occurrence ids are computed from the finished package, since they
 * depend on the digest of its bytes.
 */
#include "core/occurrence_id.h"
#include "core/schema.h"
#include "glb_import_support.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/tiny_png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vr {
namespace {

using Json = nlohmann::json;
using test::GlbBuilder;
using test::GlbPackage;

// The id combines the instance root, the digest of the GLB and the node's JSON pointer, so one
// glTF node gets a different id under each root, and any edit to the GLB changes them all.
std::string nodeOccurrence(const GlbPackage& p, int node, const std::string& root = "inst") {
    return nodeId(root, p.digest(), "/nodes/" + std::to_string(node));
}

// Keeps the order of the report's entries, which lets a test compare the whole walk order and not
// just the set of nodes met.
std::vector<std::string> mapPointers(const Json& report) {
    std::vector<std::string> pointers;
    for (const Json& entry : report["idMap"]) pointers.push_back(entry["sourcePointer"]);
    return pointers;
}

TEST(GlbImport, TwoInstancesOfOneGlbShareStaticMeshes) {
    GlbBuilder b;
    test::addTriangle(b);
    GlbPackage p(b);
    p.addRoot("inst2");
    auto engine = p.engine();
    const Json& map = engine->assets.importReport().at("idMap");
    // Each root contributes a node entry followed by a primitive entry: 0 and 1 belong to "inst",
    // 2 and 3 to "inst2".
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map[0]["occurrenceId"], nodeOccurrence(p, 0));
    EXPECT_EQ(map[1]["occurrenceId"], primitiveId(nodeOccurrence(p, 0), "/meshes/0/primitives/0"));
    EXPECT_EQ(map[2]["occurrenceId"], nodeOccurrence(p, 0, "inst2"));
    EXPECT_EQ(map[2]["sourcePointer"], map[0]["sourcePointer"]);
    EXPECT_EQ(map[3]["nodeOccurrenceId"], map[2]["occurrenceId"]);
    validate("ImportReport", engine->assets.importReport());
    ASSERT_EQ(engine->scene().instances.size(), 2u);
    // Pointer equality is what shows sharing here; two meshes with equal contents would not pass.
    // The cache size below confirms that a single mesh was made.
    EXPECT_EQ(engine->scene().instances[0].mesh, engine->scene().instances[1].mesh);
    EXPECT_EQ(engine->evaluator.primitiveCache().size(), 1u);
    // A later evaluation adds nothing and keeps the mesh.
    const auto mesh = engine->scene().instances[0].mesh;
    engine->evaluate(1.0);
    EXPECT_EQ(engine->assets.importReport().at("idMap").size(), 4u);
    EXPECT_EQ(engine->scene().instances[0].mesh, mesh);
}

TEST(GlbImport, ChildrenFollowTheirArrayOrderAfterTheNodesPrimitives) {
    GlbBuilder b;
    test::addTriangle(b);
    b.json["nodes"].push_back(Json::object());
    b.json["nodes"].push_back({{"mesh", 0}});
    // The children are listed against their index order, so a walk by node index would give a
    // different list. Node 1 has no mesh and adds a node entry with no primitive after it.
    b.json["nodes"][0]["children"] = {2, 1};
    GlbPackage p(b);
    auto engine = p.engine();
    EXPECT_EQ(mapPointers(engine->assets.importReport()),
              (std::vector<std::string>{"/nodes/0", "/meshes/0/primitives/0", "/nodes/2", "/meshes/0/primitives/0",
                                        "/nodes/1"}));
    // One glTF mesh under two nodes: two occurrences, one mesh.
    ASSERT_EQ(engine->scene().instances.size(), 2u);
    EXPECT_NE(engine->scene().instances[0].occurrenceId, engine->scene().instances[1].occurrenceId);
    EXPECT_EQ(engine->scene().instances[0].mesh, engine->scene().instances[1].mesh);
}

TEST(GlbImport, InvisibleRootListsItsSubtreeAndPlacesNothing) {
    GlbBuilder b;
    test::addTriangle(b);
    b.json["materials"] = {{{"pbrMetallicRoughness", Json::object()}}};
    b.json["meshes"][0]["primitives"][0]["material"] = 0;
    GlbPackage p(b);
    p.node("inst")["visible"] = false;
    auto engine = p.engine();
    // Hiding the root affects placement but not the report: the node and its primitive are still
    // listed, and the warning is still raised, although no instance comes out.
    EXPECT_EQ(engine->assets.importReport().at("idMap").size(), 2u);
    EXPECT_EQ(engine->assets.importReport().at("warnings").size(), 1u);
    EXPECT_TRUE(engine->scene().instances.empty());
}

// The matrix is stored column by column, so x, the thirteenth number, is the translation that the
// tests read back as world[3][0].
Json hostState(const std::string& occurrence, bool visible, float x) {
    return {{"nodeOccurrenceId", occurrence},
            {"transformAuthority", "hostWorldMatrix"},
            {"worldMatrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1}},
            {"visible", visible},
            {"castShadow", false},
            {"receiveShadow", true}};
}

TEST(GlbImport, HostStatesPlaceEachNodeAndTheLastEntryWins) {
    GlbBuilder b;
    test::addTriangle(b);
    b.json["nodes"].push_back({{"mesh", 0}});
    b.json["nodes"][0]["children"] = {1};
    GlbPackage p(b);
    Json& root = p.node("inst");
    root["transformAuthority"] = "hostWorldMatrix";
    root["parentId"] = nullptr;
    root["translation"] = root["rotation"] = root["scale"] = nullptr;
    root["worldMatrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Node 0 has two entries, and the later one must win as a whole: it is hidden and its x is 2,
    // not 1. Node 1's matrix is already a world matrix, so its x stays 3 and the parent's 2 is not
    // added.
    p.package.scene["importedNodeStates"] = {hostState(nodeOccurrence(p, 0), true, 1),
                                             hostState(nodeOccurrence(p, 0), false, 2),
                                             hostState(nodeOccurrence(p, 1), true, 3)};
    auto engine = p.engine();
    // The parent's state hides it; the child's own state shows it.
    ASSERT_EQ(engine->scene().instances.size(), 1u);
    EXPECT_EQ(engine->scene().instances[0].world[3][0], 3.0f);
    EXPECT_FALSE(engine->scene().instances[0].castShadow);
    // A hidden node still gets its world matrix, although it places no instance.
    EXPECT_EQ(engine->scene().worldMatrices.at(nodeOccurrence(p, 0))[3][0], 2.0f);

    // Removing entry 2 leaves node 1 without a state. Once host states are given they must cover
    // each node of the subtree, and a gap is an error, not a fallback to the glTF transform.
    p.package.scene["importedNodeStates"].erase(2);
    test::expectError([&] { p.engine(); }, "FRAME_PLAN_MISMATCH", "Incomplete importedNodeStates");
}

TEST(GlbImport, OverridesReplaceMaterialsAndOutlinesInListOrder) {
    GlbBuilder b;
    test::addTriangle(b);
    GlbPackage p(b);
    const std::string primitive = primitiveId(nodeOccurrence(p, 0), "/meshes/0/primitives/0");
    Json outline = {{"enabled", true}, {"color", {1, 0, 0}}, {"widthPx", 2}};
    p.package.scene["materials"] = {test::plainMaterial("first"), test::plainMaterial("chosen")};
    // This is a reference into the package's scene, so each assignment below changes what the next
    // p.engine() call evaluates. Adding a node to the scene in between could leave it dangling.
    Json& overrides = p.node("inst")["materialOverrides"];

    // A null materialId keeps the primitive's own material, here the default one as the triangle
    // names none, and replaces just its outline.
    overrides = {{{"primitiveOccurrenceId", primitive}, {"materialId", nullptr}, {"outline", outline}}};
    auto engine = p.engine();
    Json expected = defaultMaterial();
    expected["outline"] = outline;
    EXPECT_EQ(engine->scene().instances[0].material->material, expected);

    // Both of the first two entries match the primitive and the later one decides. The third names
    // a primitive that does not exist and is ignored, whereas a missing material, tested next, is
    // an error.
    overrides = {{{"primitiveOccurrenceId", primitive}, {"materialId", "first"}, {"outline", nullptr}},
                 {{"primitiveOccurrenceId", primitive}, {"materialId", "chosen"}, {"outline", nullptr}},
                 {{"primitiveOccurrenceId", "p_other"}, {"materialId", "first"}, {"outline", nullptr}}};
    EXPECT_EQ(p.engine()->scene().instances[0].material->material["id"], "chosen");

    overrides = {{{"primitiveOccurrenceId", primitive}, {"materialId", "absent"}, {"outline", nullptr}}};
    test::expectError([&] { p.engine(); }, "REFERENCE_MISSING", "Material override missing");
}

// Gives the primitive of mesh 0 that glTF node `gltfNode` shows a material
// whose base map reads texture coordinate set `texCoord`.
void overrideWithBaseMap(GlbPackage& p, int gltfNode, int texCoord) {
    Json material = test::validScene()["materials"][0];
    material["id"] = "textured";
    material["baseMap"]["texCoord"] = texCoord;
    p.package.scene["materials"] = {material};
    // The copied asset record must describe the bytes actually written below, so its digest and
    // length are taken from the same PNG.
    p.package.scene["assets"].push_back(test::validScene()["assets"][1]);
    p.package.scene["assets"].back()["sha256"] = sha(test::onePixelPng());
    p.package.scene["assets"].back()["byteLength"] = test::onePixelPng().size();
    test::writeFile(p.package.root() / "assets/skin.png", test::onePixelPng());
    p.node("inst")["materialOverrides"] = {
        {{"primitiveOccurrenceId", primitiveId(nodeOccurrence(p, gltfNode), "/meshes/0/primitives/0")},
         {"materialId", "textured"},
         {"outline", nullptr}}};
}

TEST(GlbImport, TextureSetsTheMeshLacksFail) {
    GlbBuilder b;
    test::addTriangle(b);
    GlbPackage p(b);
    // The triangle has no texture coordinates at all, so a base map that asks for set 1 cannot be
    // served.
    overrideWithBaseMap(p, 0, 1);
    test::expectError([&] { p.engine(); }, "TEXTURE_UV_SET_MISSING", "Texture UV set missing");
}

// Node 2 shows the mesh with set 0 through children 0 and 1, and only node
// 1's primitive has the textured material: its check meets the mesh that
// node 0 made in the same walk, before its vertices are read.
TEST(GlbImport, AMeshMetAgainHasTheSetsItIsMadeWith) {
    for (const int texCoord : {0, 1}) {
        SCOPED_TRACE(texCoord);
        GlbBuilder b;
        test::addTriangle(b, {{"TEXCOORD_0", b.addFloats({0, 0, 1, 0, 0, 1}, "VEC2")}});
        b.json["nodes"].push_back({{"mesh", 0}});
        b.json["nodes"].push_back({{"children", {0, 1}}});
        b.json["scenes"] = {{{"nodes", {2}}}};
        // The instance root is node 2, the parent, so one walk meets both children and the mesh
        // they share.
        GlbPackage p(b, 2);
        overrideWithBaseMap(p, 1, texCoord);
        if (texCoord == 1) {
            test::expectError([&] { p.engine(); }, "TEXTURE_UV_SET_MISSING", "Texture UV set missing");
            continue;
        }
        auto engine = p.engine();
        ASSERT_EQ(engine->scene().instances.size(), 2u);
        EXPECT_EQ(engine->scene().instances[1].mesh, engine->scene().instances[0].mesh);
        EXPECT_TRUE(engine->scene().instances[1].mesh->hasUvSet(0));
        engine->evaluate(1.0);  // meets the cached mesh
        EXPECT_EQ(engine->scene().instances.size(), 2u);
    }
}

// A primitive of `vertices` points along x, without indices.
GlbBuilder unindexed(int vertices) {
    GlbBuilder b;
    std::vector<float> positions;
    // The second coordinate alternates between 0 and 1, which keeps three consecutive points from
    // lying on one line: vertices 3, 4 and 5 are (3,1), (4,0) and (5,1).
    for (int v = 0; v < vertices; ++v) positions.insert(positions.end(), {float(v), float(v % 2), 0});
    b.addMeshNode({{"POSITION", b.addFloats(positions, "VEC3")}});
    return b;
}

TEST(GlbImport, UnindexedPrimitivesTakeVerticesInThrees) {
    GlbPackage six(unindexed(6));
    const auto engine = six.engine();
    // The reference points into a mesh reached through the engine, so the engine is kept in a
    // variable for as long as the triangles are read.
    const auto& triangles = engine->scene().instances.at(0).mesh->triangles;
    ASSERT_EQ(triangles.size(), 2u);
    EXPECT_EQ(triangles[1], (std::array<std::uint32_t, 3>{3, 4, 5}));
    // Five vertices make one triangle and leave two over, which is an error; the remainder is not
    // dropped.
    GlbPackage five(unindexed(5));
    test::expectError([&] { five.engine(); }, "PACKAGE_INVALID", "Triangle index count");
}

// A skinned triangle: node 0 shows it with skin 0 over joints 1 and 2, each
// translated along x; `joints` and `weights` give every vertex the same four.
GlbBuilder skinned(const std::vector<float>& joints, const std::vector<float>& weights, int inverseBindCount = 2) {
    GlbBuilder b;
    std::vector<float> j, w;
    for (int v = 0; v < 3; ++v) j.insert(j.end(), joints.begin(), joints.end()), w.insert(w.end(), weights.begin(), weights.end());
    test::addTriangle(b, {{"JOINTS_0", b.addFloats(j, "VEC4")}, {"WEIGHTS_0", b.addFloats(w, "VEC4")}});
    b.json["nodes"][0]["skin"] = 0;
    b.json["nodes"].push_back({{"translation", {2, 0, 0}}});
    b.json["nodes"].push_back({{"translation", {4, 0, 0}}});
    // The two joints need two inverse bind matrices. Identities make a joint's translation the
    // whole movement of a vertex, and a smaller count leaves the accessor too short for the skin.
    std::vector<float> identities;
    for (int k = 0; k < inverseBindCount; ++k)
        identities.insert(identities.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    b.json["skins"] = {{{"joints", {1, 2}}, {"inverseBindMatrices", b.addFloats(identities, "MAT4")}}};
    return b;
}

TEST(GlbImport, SkinningBlendsTheWeightedJoints) {
    struct Case {
        std::vector<float> joints, weights;
        float x;  // of the first vertex, at the origin before skinning
    };
    // Weights are divided by their sum: 2 and 2 become one half each, so x is 0.5 * 2 + 0.5 * 4 =
    // 3. Fractional joint numbers are cut toward zero: 1.9 selects the second joint (x = 4), and
    // -0.5 selects the first (x = 2) and is not refused as negative.
    const Case cases[] = {{{0, 1, 0, 0}, {2, 2, 0, 0}, 3.0f}, {{1.9f, 0, 0, 0}, {1, 0, 0, 0}, 4.0f},
                          {{-0.5f, 0, 0, 0}, {1, 0, 0, 0}, 2.0f}};
    for (const Case& c : cases) {
        GlbPackage p(skinned(c.joints, c.weights));
        EXPECT_FLOAT_EQ(p.engine()->scene().instances.at(0).mesh->positions[0].x, c.x) << c.joints[0];
    }
}

TEST(GlbImport, SkinFailures) {
    struct Case {
        GlbBuilder builder;
        const char* message;
    };
    // The joint -1 has weight zero and still fails, so indices are checked whatever their weight.
    // Index 2 is one past the last of two joints, and 1e20 does not fit an integer, so it has to
    // be refused before it is converted. The last case gives one inverse bind matrix for two
    // joints.
    const Case cases[] = {
        {skinned({0, 1, -1, 0}, {1, 1, 0, 0}), "Skin joint index"},
        {skinned({0, 2, 0, 0}, {1, 1, 0, 0}), "Skin joint index"},
        {skinned({1e20f, 0, 0, 0}, {1, 0, 0, 0}), "Skin joint index"},
        {skinned({0, 1, 0, 0}, {0, 0, 0, 0}), "Zero skin weights"},
        {skinned({0, 1, 0, 0}, {1, 1, 0, 0}, 1), "Accessor read failed"},
    };
    for (const Case& c : cases) {
        GlbPackage p(c.builder);
        test::expectError([&] { p.engine(); }, "PACKAGE_INVALID", c.message);
    }
    GlbBuilder noWeights = skinned({0, 1, 0, 0}, {1, 1, 0, 0});
    // JOINTS_0 stays, so the primitive is half skinned: a node with a skin needs both attributes.
    noWeights.json["meshes"][0]["primitives"][0]["attributes"].erase("WEIGHTS_0");
    GlbPackage p(noWeights);
    test::expectError([&] { p.engine(); }, "PACKAGE_INVALID", "Skin attributes missing");
}

TEST(GlbImport, SkinnedMeshesAreRebuiltForEachJointPose) {
    // All the weight is on the first joint, glTF node 1, so the mesh moves by exactly that node's
    // translation.
    GlbBuilder b = skinned({0, 1, 0, 0}, {1, 0, 0, 0});
    const std::size_t times = b.addFloats({0, 1}, "SCALAR");
    const std::size_t moves = b.addFloats({0, 0, 0, 10, 0, 0}, "VEC3");
    const std::size_t still = b.addFloats({2, 0, 0, 2, 0, 0}, "VEC3");
    // Both animations share the key times 0 and 1 and drive node 1. The samplers name no
    // interpolation, which in glTF means linear, so the first gives x = 5 at time 0.5 while the
    // second holds x = 2.
    auto animation = [&](std::size_t output) {
        return Json{{"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}}}},
                    {"samplers", {{{"input", times}, {"output", output}}}}};
    };
    b.json["animations"] = {animation(moves), animation(still)};
    GlbPackage p(b);
    Json clip = {{"id", "c"}, {"assetId", "model"}, {"instanceRootId", "inst"}, {"sourceAnimation", "/animations/0"},
                 {"inSeconds", 0}, {"outSeconds", 1}, {"startSeconds", 0}, {"speed", 1}, {"mode", "clamp"}};
    p.package.scene["clips"] = {clip};
    auto engine = p.engine(0.5);
    EXPECT_FLOAT_EQ(engine->scene().instances.at(0).mesh->positions[0].x, 5.0f);
    // Rays meet each skinned mesh where its own pose put it.
    const float inf = std::numeric_limits<float>::infinity();
    EmbreeHit hit;
    // The ray runs down the z axis through a point a quarter unit inside the triangle's
    // right-angled corner, which the pose has moved from the origin to x = 5.
    EXPECT_TRUE(embreeIntersect(engine->scene().topScene.get(), {5.25f, 0.25f, 1}, {0, 0, -1}, 0, inf, hit));
    // The same time under another clip: another joint pose, another mesh.
    Json other = p.package.scene;
    other["clips"][0]["sourceAnimation"] = "/animations/1";
    // The time stays at 0.5 and only the clip differs, so a skinned mesh reused by time alone
    // would still stand at x = 5. The last ray checks that the old pose has left the ray tracing
    // scene.
    engine->evaluate(0.5, &other);
    EXPECT_FLOAT_EQ(engine->scene().instances.at(0).mesh->positions[0].x, 2.0f);
    EXPECT_TRUE(embreeIntersect(engine->scene().topScene.get(), {2.25f, 0.25f, 1}, {0, 0, -1}, 0, inf, hit));
    EXPECT_FALSE(embreeIntersect(engine->scene().topScene.get(), {5.25f, 0.25f, 1}, {0, 0, -1}, 0, inf, hit));
}

TEST(GlbImport, MorphTargetsBeyondTheWeightsWeighZero) {
    GlbBuilder b;
    const std::size_t up = b.addFloats({0, 1, 0, 0, 1, 0, 0, 1, 0}, "VEC3");
    const std::size_t colour = b.addFloats({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, "VEC4");
    test::addTriangle(b);
    b.json["meshes"][0]["primitives"][0]["targets"] = {
        {{"POSITION", up}}, {{"POSITION", up}, {"COLOR_0", colour}}, {{"POSITION", up}}};
    // Three targets each raise y by 1, but there are two weights: 0.5 + 0.25 + 0 = 0.75 for the
    // first vertex.
    b.json["nodes"][0]["weights"] = {0.5, 0.25};
    GlbPackage p(b);
    auto engine = p.engine();
    // A colour target is valid glTF and plays no part.
    EXPECT_FLOAT_EQ(engine->scene().instances.at(0).mesh->positions[0].y, 0.75f);
}

TEST(GlbImport, PrimitiveFailures) {
    auto sparsePositions = [] {
        GlbBuilder b;
        test::addTriangle(b);
        const std::size_t ids = b.addIndices16({0});
        const std::size_t value = b.addFloats({5, 5, 5}, "VEC3");
        // The sparse block is well formed and replaces one vertex. The import reads no sparse
        // accessors, so it must fail here and not quietly return the base values.
        b.json["accessors"][0]["sparse"] = {{"count", 1},
                                            {"indices", {{"bufferView", b.json["accessors"][ids]["bufferView"]}, {"componentType", 5123}}},
                                            {"values", {{"bufferView", b.json["accessors"][value]["bufferView"]}}}};
        return b;
    };
    auto sparseIndices = [] {
        GlbBuilder b;
        const std::size_t indices = b.addIndices16({0, 1, 2});
        test::addTriangle(b);
        b.json["meshes"][0]["primitives"][0]["indices"] = indices;
        const std::size_t ids = b.addIndices16({0});
        // The same refusal has to hold for indices, which would otherwise draw the wrong triangle
        // without an error.
        b.json["accessors"][indices]["sparse"] = {
            {"count", 1},
            {"indices", {{"bufferView", b.json["accessors"][ids]["bufferView"]}, {"componentType", 5123}}},
            {"values", {{"bufferView", b.json["accessors"][ids]["bufferView"]}}}};
        return b;
    };
    auto nanNormal = [] {
        GlbBuilder b;
        const float nan = std::nanf("");
        test::addTriangle(b, {{"NORMAL", b.addFloats({0, 0, 1, nan, 0, 1, 0, 0, 1}, "VEC3")}});
        return b;
    };
    auto lines = [] {
        GlbBuilder b;
        test::addTriangle(b);
        b.json["meshes"][0]["primitives"][0]["mode"] = 1;
        return b;
    };
    auto hugePositions = [] {
        GlbBuilder b;
        // The accessor has no buffer view, so a tiny file can claim any count. Four billion
        // positions of 12 bytes would take 48 GB, so the count must be refused before memory is
        // set aside for it.
        b.json["accessors"] = {{{"componentType", 5126}, {"count", 4000000000ull}, {"type", "VEC3"}}};
        b.json["meshes"] = {{{"primitives", {{{"attributes", {{"POSITION", 0}}}}}}}};
        b.json["nodes"] = {{{"mesh", 0}}};
        return b;
    };
    // One data-less accessor read by many primitives, each a cache miss;
    // targets multiply the reads without the memory of as many vertices.
    auto sharedByMany = [] {
        GlbBuilder b;
        b.json["accessors"] = {{{"componentType", 5126}, {"count", 3 << 16}, {"type", "VEC3"}}};
        const Json targets(31, Json{{"POSITION", 0}});
        Json primitives = Json::array();
        // Each primitive reads 196608 elements 32 times, once for its positions and once for each
        // of 31 targets. A thousand of them come to about 6.3 billion reads, although no single
        // primitive is large.
        for (int i = 0; i < 1000; ++i) primitives.push_back({{"attributes", {{"POSITION", 0}}}, {"targets", targets}});
        b.json["meshes"] = {{{"primitives", primitives}}};
        b.json["nodes"] = {{{"mesh", 0}}};
        return b;
    };
    struct Case {
        GlbBuilder builder;
        const char *code, *message;
    };
    const Case cases[] = {
        {sparsePositions(), "PACKAGE_INVALID", "Accessor read failed"},
        {sparseIndices(), "PACKAGE_INVALID", "Accessor read failed"},
        {nanNormal(), "FRAME_NONFINITE", "Nonfinite vertex"},
        {lines(), "IMPORT_PRIMITIVE_UNSUPPORTED", "Only triangles accepted"},
        {hugePositions(), "IMPORT_LIMIT_EXCEEDED", "glTF geometry exceeds import budget"},
        {sharedByMany(), "IMPORT_LIMIT_EXCEEDED", "glTF geometry exceeds import budget"},
    };
    for (const Case& c : cases) {
        GlbPackage p(c.builder);
        test::expectError([&] { p.engine(); }, c.code, c.message);
    }
}

// Primitive meshes are read after the walk, several at once, yet fail as
// reading each where the walk meets it would: in walk order, a primitive's
// vertices before anything the walk meets after it.
TEST(GlbImport, PrimitiveFailuresComeInWalkOrder) {
    using enum test::PrimitiveFault;
    struct Case {
        test::PrimitiveFault first, second;
        const char *code, *message;
    };
    // In the first row node 0's NaN is found only when vertices are read, and the walk itself
    // would already stop at node 1's lines; the NaN must still be the error reported. The second
    // row swaps the two, and the lines come first.
    const Case cases[] = {
        {nanNormal, lines, "FRAME_NONFINITE", "Nonfinite vertex"},
        {lines, nanNormal, "IMPORT_PRIMITIVE_UNSUPPORTED", "Only triangles accepted"},
        {nanNormal, noPosition, "FRAME_NONFINITE", "Nonfinite vertex"},
        {fourIndices, nanNormal, "PACKAGE_INVALID", "Triangle index count"},
        {nanNormal, fourIndices, "FRAME_NONFINITE", "Nonfinite vertex"},
        {none, fourIndices, "PACKAGE_INVALID", "Triangle index count"},
        {noPosition, fourIndices, "PACKAGE_INVALID", "POSITION missing"},
        // Within one primitive, vertex by vertex: vertex 0's texture coordinates fail first.
        {wideUvBeforeNanPosition, none, "PACKAGE_INVALID", "Accessor read failed"},
        {none, wideUvBeforeNanPosition, "PACKAGE_INVALID", "Accessor read failed"},
        {wideUvBeforeNanPosition, nanNormal, "PACKAGE_INVALID", "Accessor read failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.first)) + " then " + std::to_string(static_cast<int>(c.second)));
        GlbPackage p(test::twoPrimitives(c.first, c.second), 2);
        // The evaluation is built here and not by p.engine(), which would destroy it when the
        // error is thrown. Its cache can then be inspected after the failure.
        test::Evaluation engine(p.package.root(), p.package.scene);
        test::expectError([&] { engine.evaluate(0); }, c.code, c.message);
        // A failed build keeps no mesh it made.
        EXPECT_TRUE(engine.evaluator.primitiveCache().empty() ||
                    std::all_of(engine.evaluator.primitiveCache().begin(), engine.evaluator.primitiveCache().end(),
                                [](const auto& entry) { return entry.second == nullptr; }));
    }
    // The same builder without faults must import, which shows that the errors above come from the
    // faults and not from the shared layout.
    GlbPackage valid(test::twoPrimitives(none, none), 2);
    EXPECT_EQ(valid.engine()->scene().instances.size(), 2u);
}

// Each attribute's layout as glTF gives it: floats interleaved in one view,
// normalised integers, 8-bit indices.
TEST(GlbImport, AttributesOfEveryLayoutReadIntoTheMesh) {
    GlbBuilder b;
    // Each vertex takes 24 bytes, three position floats and then three normal floats, so the
    // normals start at byte 12 and both accessors step by the view's stride.
    const std::size_t interleaved = b.addView(
        test::bytesOf(std::vector<float>{0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 2, 0, 1, 0, 0, 3, 3, 3, 0, 0, -1}), 24);
    Json& accessors = b.json["accessors"];
    // These two are added before the other accessors and so become 0 and 1, the numbers that the
    // mesh node below uses for POSITION and NORMAL.
    accessors.push_back({{"bufferView", interleaved}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"}});
    accessors.push_back(
        {{"bufferView", interleaved}, {"byteOffset", 12}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"}});
    const std::size_t uv0 = b.addAccessor(
        test::bytesOf(std::vector<std::uint16_t>{0, 65535, 32768, 0, 65535, 65535, 0, 0}), 5123, "VEC2", 4, true);
    // Normalised bytes are divided by 255: vertex 2 holds 51 and 102, which read as 0.2 and 0.4.
    // The 16-bit set above divides by 65535 in the same way.
    const std::size_t uv1 = b.addAccessor(test::bytesOf(std::vector<std::uint8_t>{255, 0, 0, 255, 51, 102, 0, 0}), 5121,
                                          "VEC2", 4, true);
    // The indices are not normalised, and must be widened from 8 bits to the mesh's 32-bit
    // triangles with their values unchanged.
    const std::size_t indices =
        b.addAccessor(test::bytesOf(std::vector<std::uint8_t>{0, 1, 2, 2, 1, 3}), 5121, "SCALAR", 6);
    b.addMeshNode({{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", uv0}, {"TEXCOORD_1", uv1}}, indices);
    GlbPackage p(b);
    auto engine = p.engine();
    const Mesh& mesh = *engine->scene().instances.at(0).mesh;
    ASSERT_EQ(mesh.vertexCount(), 4u);
    EXPECT_EQ(mesh.positions[1], glm::vec3(1, 0, 0));
    EXPECT_EQ(mesh.positions[3], glm::vec3(3, 3, 3));
    EXPECT_EQ(mesh.normals[2], glm::vec3(1, 0, 0));
    EXPECT_EQ(mesh.normals[3], glm::vec3(0, 0, -1));
    EXPECT_EQ(mesh.uv0[0], glm::vec2(0, 1));
    EXPECT_EQ(mesh.uv0[1], glm::vec2(32768.0f / 65535.0f, 0));
    EXPECT_EQ(mesh.uv1[2], glm::vec2(0.2f, 0.4f));
    EXPECT_EQ(mesh.triangles, (std::vector<std::array<std::uint32_t, 3>>{{0, 1, 2}, {2, 1, 3}}));
}

TEST(GlbImport, DatalessPositionsReadZeros) {
    GlbBuilder b;
    // glTF defines an accessor without a buffer view as all zeros, so this is valid input. The
    // three vertices coincide at the origin, and the flat triangle still gives an instance.
    b.json["accessors"] = {{{"componentType", 5126}, {"count", 3}, {"type", "VEC3"}}};
    b.json["meshes"] = {{{"primitives", {{{"attributes", {{"POSITION", 0}}}}}}}};
    b.json["nodes"] = {{{"mesh", 0}}};
    GlbPackage p(b);
    auto engine = p.engine();
    EXPECT_EQ(engine->scene().instances.at(0).mesh->positions[2], glm::vec3(0));
}

}  // namespace
}  // namespace vr

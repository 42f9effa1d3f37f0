/*
 * Runs the inspect command on whole packages and checks its exit code, its two output streams and
 * the exact text of its report. Sample models are copied into a temporary package, root nodes and
 * clips are put into its scene, and the scene is written just before each run. The expected
 * reports are built from a table whose entries become ids by way of the model's digest, so a
 * package must be filled before its expectations are made. The other tests cover host-given node
 * states, an invisible root and packages without a model, including the failures that end in a
 * report and the one that does not.
 */
#include "core/canonical.h"
#include "core/occurrence_id.h"
#include "core/schema.h"
#include "engine_package.h"
#include "inspect_support.h"
#include "support/missing_fixture.h"
#include "traced_report.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The tests that need this folder check that it exists before they build a SamplePackage, whose
// constructor lists a directory in it.
const fs::path samples = GLTF_SAMPLES;

// One expected id map entry: the node, and the primitive pointer of one of
// its mesh's primitives (empty for the node's own entry).
struct Entry {
    // The id of the scene node that instantiates the model; it goes into the occurrence ids, so
    // two roots on one model never share an entry.
    std::string root;
    int node;
    std::string primitive;
};

// Turns a table entry into the full JSON entry. For {"box", 1, ""} the source pointer is
// "/nodes/1" and both ids are the node's. With a primitive pointer, that pointer becomes the
// source, the kind changes to "primitive" and the occurrence id is derived from the node's, so one
// mesh used by two nodes gives two ids.
Json mapping(const std::string& digest, const Entry& e) {
    const std::string nodePointer = "/nodes/" + std::to_string(e.node);
    const std::string nodeOccurrence = nodeId(e.root, digest, nodePointer);
    const bool isNode = e.primitive.empty();
    return {{"assetSha256", digest},
            {"sourcePointer", isNode ? nodePointer : e.primitive},
            {"instanceRootId", e.root},
            {"occurrenceId", isNode ? nodeOccurrence : primitiveId(nodeOccurrence, e.primitive)},
            {"nodeOccurrenceId", nodeOccurrence},
            {"resourceKind", isNode ? "node" : "primitive"}};
}

// The whole report of a successful run. It is compared as canonical text, so the order of the
// members here does not matter, but the order within idMap and warnings does.
Json successReport(const Json& idMap, const Json& warnings) {
    return {{"schemaVersion", "0.6.0"},
            {"success", true},
            {"idMap", idMap},
            {"warnings", warnings},
            {"errors", Json::array()},
            {"supportedExtensions", {"KHR_materials_unlit", "KHR_texture_transform"}}};
}

// A sample model copied into a package: the model catalogued as "model" with
// its real length and digest, its .bin files as "binary", its images
// uncatalogued beside it.
struct SamplePackage {
    // Copies the files found directly in the folder. The model's own file is recognised by name
    // and is catalogued with the kind "glb" even when it is a .gltf; files of other types are left
    // out.
    SamplePackage(const std::string& folder, const std::string& file) {
        const fs::path source = samples / folder;
        for (const auto& entry : fs::directory_iterator(source)) {
            const std::string name = entry.path().filename().string();
            const std::string bytes = read(entry.path());
            const std::string path = "models/" + name;
            if (name == fs::path(file).filename().string()) {
                // The ids in the expected entries depend on this digest, which is empty until the
                // model's file has been met.
                digest = sha(bytes);
                package.addAsset("model", "glb", path, bytes);
            } else if (entry.path().extension() == ".bin") {
                package.addAsset(name, "binary", path, bytes);
            } else if (entry.path().extension() == ".png") {
                test::writeFile(package.root() / path, bytes);
            }
        }
    }
    // Writes the scene anew on each call, so a test can change package.scene between two runs and
    // have the second one see it.
    test::ProcessResult inspect() {
        test::writeScene(package.root(), package.scene);
        return test::runInspect(package.root());
    }
    // A looping clip over the animation's first second. Its id contains the root's id, so several
    // roots in one scene get different clips.
    Json clip(const std::string& root, int animation) const {
        return {{"id", "clip-" + root}, {"assetId", "model"}, {"instanceRootId", root},
                {"sourceAnimation", "/animations/" + std::to_string(animation)},
                {"inSeconds", 0}, {"outSeconds", 1}, {"startSeconds", 0}, {"speed", 1}, {"mode", "loop"}};
    }

    test::Package package;
    std::string digest;
};

struct SampleCase {
    const char* folder;
    const char* file;
    // Each pair is the scene node's id and the index of the glTF node it instantiates.
    std::vector<std::pair<std::string, int>> roots;
    // When true, each root also plays the model's animation 0.
    bool clips;
    // The expected id map in its exact order: root by root, with a node's own entry before those
    // of its primitives.
    std::vector<Entry> entries;
    std::vector<std::pair<std::string, std::string>> warnings;  // code, pointer
};

// Used for each warning in the table, which lists just code and pointer.
const char* const toonLoss = "Retained for PBR; ignored by legacy direct/toon shading";
const std::string box = "/meshes/0/primitives/0";

TEST(InspectCommand, SampleModelsGiveTheirExactReports) {
    if (!fs::exists(samples)) VR_MISSING_FIXTURE() << "no shared samples";
    const std::vector<SampleCase> cases = {
        {"BoxTextured-glTF-Binary", "BoxTextured.glb", {{"box", 0}}, false,
         {{"box", 0, ""}, {"box", 1, ""}, {"box", 1, box}}, {}},
        {"BoxTextured-glTF", "BoxTextured.gltf", {{"box", 0}}, false,
         {{"box", 0, ""}, {"box", 1, ""}, {"box", 1, box}}, {}},
        {"AnimatedMorphCube/glTF", "AnimatedMorphCube.gltf", {{"cube", 0}}, true,
         {{"cube", 0, ""}, {"cube", 0, box}},
         {{"PBR_TO_TOON_ROUGHNESS", "/materials/0/pbrMetallicRoughness/roughnessFactor"}}},
        {"SimpleMorph/glTF", "SimpleMorph.gltf", {{"morph", 0}}, true, {{"morph", 0, ""}, {"morph", 0, box}}, {}},
        {"simple_skin", "simple_skin.gltf", {{"skin", 0}}, true,
         {{"skin", 0, ""}, {"skin", 0, box}, {"skin", 1, ""}, {"skin", 2, ""}}, {}},
        // Two roots on one GLB, each with its own subtree and ids.
        {"textureTransform", "TextureTransformTest.gltf", {{"a", 3}, {"b", 10}}, false,
         {{"a", 3, ""}, {"a", 3, "/meshes/3/primitives/0"}, {"a", 4, ""}, {"a", 4, "/meshes/6/primitives/0"},
          {"a", 5, ""}, {"a", 5, "/meshes/7/primitives/0"}, {"a", 6, ""}, {"a", 6, "/meshes/8/primitives/0"},
          {"b", 10, ""}, {"b", 10, "/meshes/5/primitives/0"}, {"b", 11, ""}, {"b", 11, "/meshes/6/primitives/0"}},
         {}},
        {"cameras", "Cameras.gltf", {{"mesh", 0}, {"camera", 1}}, false,
         {{"mesh", 0, ""}, {"mesh", 0, box}, {"camera", 1, ""}}, {}},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.folder);
        SamplePackage sample(c.folder, c.file);
        for (const auto& [id, node] : c.roots) {
            sample.package.addMeshNode(id, "model", "/nodes/" + std::to_string(node));
            if (c.clips) sample.package.scene["clips"].push_back(sample.clip(id, 0));
        }
        Json idMap = Json::array(), warnings = Json::array();
        // The digest is known by now, since the constructor of the sample has read the model.
        for (const Entry& e : c.entries) idMap.push_back(mapping(sample.digest, e));
        for (const auto& [code, pointer] : c.warnings)
            warnings.push_back({{"assetSha256", sample.digest}, {"code", code}, {"sourcePointer", pointer},
                                {"message", toonLoss}});
        const test::ProcessResult result = sample.inspect();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        // Two separate expectations for the same bytes: the table's handwritten report here, and
        // below the report of a traced import of the same package.
        EXPECT_EQ(result.out, jcs(successReport(idMap, warnings)) + "\n");
        EXPECT_EQ(result.out, jcs(test::tracedImportReport(sample.package.root(), sample.package.scene)) + "\n");
        // Guarded because the checks above do not end the test, and a failed run need not have
        // left text that parses.
        if (result.exitCode == 0) validate("ImportReport", parse(result.out));
    }
}

// The skinned box under host world matrices: complete states import, a
// missing one fails the import.
TEST(InspectCommand, HostStatesCompleteAndIncomplete) {
    if (!fs::exists(samples)) VR_MISSING_FIXTURE() << "no shared samples";
    SamplePackage sample("simple_skin", "simple_skin.gltf");
    // The reference points into the scene's node list, so the root is edited before anything else
    // is added to that list.
    Json& root = sample.package.addMeshNode("skin", "model", "/nodes/0");
    root["transformAuthority"] = "hostWorldMatrix";
    root["parentId"] = nullptr;
    // Under a host matrix the local transform is given as null, and the world matrix takes its
    // place.
    root["translation"] = root["rotation"] = root["scale"] = nullptr;
    root["worldMatrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Json& states = sample.package.scene["importedNodeStates"];
    // One state for each node of the subtree, matched by occurrence id. The node's index is the x
    // translation, so node 2 stands at x = 2, and node 1 is invisible but still needs its state.
    for (int node : {0, 1, 2})
        states.push_back({{"nodeOccurrenceId", nodeId("skin", sample.digest, "/nodes/" + std::to_string(node))},
                          {"transformAuthority", "hostWorldMatrix"},
                          {"worldMatrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, node, 0, 0, 1}},
                          {"visible", node != 1},
                          {"castShadow", true},
                          {"receiveShadow", true}});
    test::ProcessResult complete = sample.inspect();
    EXPECT_EQ(complete.exitCode, 0);
    // Three nodes and one primitive; the invisible node 1 is counted as well.
    EXPECT_EQ(parse(complete.out)["idMap"].size(), 4u);

    // Takes away the state of node 2, the last one added, so the ids that remain are all valid and
    // the set is merely one short.
    states.erase(2);
    test::ProcessResult incomplete = sample.inspect();
    EXPECT_EQ(incomplete.exitCode, 1);
    EXPECT_EQ(incomplete.err, "");
    const Json failed = parse(incomplete.out);
    validate("ImportReport", failed);
    // The error concerns the scene's states as a set, so it names neither an asset nor a pointer.
    EXPECT_EQ(failed["errors"], Json::parse(R"([{"assetSha256":null,"code":"FRAME_PLAN_MISMATCH",
        "message":"Incomplete importedNodeStates","sourcePointer":null}])"));
    EXPECT_EQ(failed["idMap"], Json::array());
}

TEST(InspectCommand, InvisibleRootStillListsItsSubtree) {
    if (!fs::exists(samples)) VR_MISSING_FIXTURE() << "no shared samples";
    SamplePackage sample("AnimatedMorphCube/glTF", "AnimatedMorphCube.gltf");
    // The root is hidden in the scene itself, not through a host state.
    sample.package.addMeshNode("cube", "model", "/nodes/0")["visible"] = false;
    const test::ProcessResult result = sample.inspect();
    EXPECT_EQ(result.exitCode, 0);
    const Json report = parse(result.out);
    // The node and its one primitive, the same two entries as for the visible cube; the roughness
    // warning stays too.
    EXPECT_EQ(report["idMap"].size(), 2u);
    EXPECT_EQ(report["warnings"].size(), 1u);
}

TEST(InspectCommand, PackagesWithoutGlbAndFailingPackages) {
    // No model is added, so success means empty lists rather than an error.
    test::Package empty;
    test::writeScene(empty.root(), empty.scene);
    test::ProcessResult result = test::runInspect(empty.root());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, jcs(successReport(Json::array(), Json::array())) + "\n");

    // A scene rule's failure carries its pointer; the report has no lists.
    empty.scene["nodes"][0]["visible"] = 1;
    test::writeScene(empty.root(), empty.scene);
    result = test::runInspect(empty.root());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "");
    const Json failed = parse(result.out);
    validate("ImportReport", failed);
    EXPECT_EQ(failed["errors"][0]["sourcePointer"], "/nodes/0/visible");
    // A failed report lists no extensions, unlike a successful one, which names two.
    EXPECT_EQ(failed["supportedExtensions"], Json::array());

    // No scene.json at all: not an import, so the program's error line.
    fs::remove(empty.root() / "scene.json");
    // The exit code is 1 as for a failed import, so the streams tell the two apart: here standard
    // output is empty and the error is on standard error.
    result = test::runInspect(empty.root());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("\"code\":\"IO_ERROR\""), std::string::npos) << result.err;
}

}  // namespace
}  // namespace vr

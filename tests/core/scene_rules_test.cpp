/*
 * Tests validateScene by changing a valid scene and looking at the first error it reports, as code
 * and message. Single faults run from a table, and accepted borderline scenes from a second list.
 * Scenes with two faults then fix the order of the checks, which callers can observe because only
 * one error comes out. The parent rules are also compared with a slow, simple walk over random
 * graphs.
 */
#include "core/scene_rules.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>

namespace vr {
namespace {

using Json = nlohmann::json;
using test::expectError;

// Copies the fixture's root node, so all members but the two given ones stay valid. The static
// original is built once and only copied from. A null parentId makes the node a root.
Json node(const std::string& id, const Json& parentId) {
    static const Json root = test::validScene()["nodes"][0];
    Json n = root;
    n["id"] = id;
    n["parentId"] = parentId;
    return n;
}

// Works on its own copy and returns a node that passes the rules; tests then spoil one member.
// Translation, rotation and scale must all be null here, because a host matrix next to any
// leftover, as in the "mixed authority" case, is refused.
Json hostNode(Json n) {
    n["transformAuthority"] = "hostWorldMatrix";
    n["translation"] = n["rotation"] = n["scale"] = nullptr;
    n["worldMatrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return n;
}

struct Case {
    const char* name;
    std::function<void(Json&)> mutate;
    const char* code;
    const char* message;
};

TEST(SceneRules, ValidSceneIsAcceptedUnchanged) {
    const Json scene = test::validScene();
    const Json copy = scene;
    EXPECT_NO_THROW(validateScene(scene));
    EXPECT_EQ(scene, copy);
}

TEST(SceneRules, EachRuleRefusesItsMutation) {
    // Keep each row to one fault, since validation stops at the first one and a second could hide
    // the one meant. Some rows sit just past a limit: a quaternion of length 1.0001 fails where
    // 1.000005 passes further down, and a scale of 0.0000005 counts as singular although it is not
    // zero. The values 1e39 and -4e38 are finite doubles that do not fit in a float.
    const Case cases[] = {
        {"schema", [](Json& s) { s["extra"] = 1; }, "SCHEMA_INVALID", "Schema mismatch at "},
        {"timeline", [](Json& s) { s["timelineEndSeconds"] = -1; }, "SCHEMA_INVALID", "Timeline inverted"},
        {"duplicate node", [](Json& s) { s["nodes"].push_back(node("root", nullptr)); }, "ID_COLLISION", "Duplicate ID"},
        {"duplicate track",
         [](Json& s) {
             // A complete track aimed at an existing node, so the repeated id is the only thing
             // wrong once it is listed twice.
             Json track = {{"id", "t"}, {"targetNodeId", "root"}, {"channel", "translation"},
                           {"interpolation", "step"}, {"keys", {{{"timeSeconds", 0}, {"value", {0, 0, 0}}}}}};
             s["tracks"] = {track, track};
         },
         "ID_COLLISION", "Duplicate ID"},
        {"parent missing", [](Json& s) { s["nodes"][1]["parentId"] = "nobody"; }, "REFERENCE_MISSING", "Parent missing"},
        {"host matrix singular", [](Json& s) { s["nodes"][0] = hostNode(s["nodes"][0]); s["nodes"][0]["worldMatrix"][0] = 0; },
         "MATRIX_INVALID", "Non-affine or singular matrix"},
        {"host matrix nonfinite", [](Json& s) { s["nodes"][0] = hostNode(s["nodes"][0]); s["nodes"][0]["worldMatrix"][12] = 1e39; },
         "MATRIX_INVALID", "Nonfinite matrix"},
        {"host matrix null", [](Json& s) { s["nodes"][0] = hostNode(s["nodes"][0]); s["nodes"][0]["worldMatrix"] = nullptr; },
         "MATRIX_INVALID", "World matrix required"},
        {"mixed authority", [](Json& s) { s["nodes"][0] = hostNode(s["nodes"][0]); s["nodes"][0]["scale"] = {1, 1, 1}; },
         "MATRIX_INVALID", "Mixed transform authority"},
        {"trs with matrix", [](Json& s) { s["nodes"][0]["worldMatrix"] = hostNode(s["nodes"][0])["worldMatrix"]; },
         "MATRIX_INVALID", "TRS required"},
        {"trs missing", [](Json& s) { s["nodes"][0]["rotation"] = nullptr; }, "MATRIX_INVALID", "TRS required"},
        {"translation beyond float", [](Json& s) { s["nodes"][0]["translation"][2] = 1e39; }, "MATRIX_INVALID",
         "Nonfinite matrix"},
        {"scale beyond float", [](Json& s) { s["nodes"][0]["scale"][0] = -4e38; }, "MATRIX_INVALID", "Nonfinite matrix"},
        {"quaternion", [](Json& s) { s["nodes"][0]["rotation"] = {0, 0, 0, 1.0001}; }, "MATRIX_INVALID",
         "Quaternion not normalized"},
        {"quaternion beyond float", [](Json& s) { s["nodes"][0]["rotation"] = {0, 0, 1e39, 1}; }, "MATRIX_INVALID",
         "Quaternion not normalized"},
        {"singular scale", [](Json& s) { s["nodes"][0]["scale"] = {1, 0.0000005, 1}; }, "MATRIX_INVALID",
         "Singular scale"},
        {"asset without source", [](Json& s) { s["nodes"][1]["sourceNode"] = nullptr; }, "REFERENCE_MISSING",
         "GLB reference missing"},
        {"source without asset", [](Json& s) { s["nodes"][0]["sourceNode"] = "/nodes/1"; }, "REFERENCE_MISSING",
         "GLB reference missing"},
        {"unknown asset", [](Json& s) { s["nodes"][1]["assetId"] = "nothing"; }, "REFERENCE_MISSING",
         "GLB reference missing"},
        {"self parent", [](Json& s) { s["nodes"][0]["parentId"] = "root"; }, "MATRIX_INVALID", "Parent cycle"},
        {"two-node cycle", [](Json& s) { s["nodes"][0]["parentId"] = "body"; }, "MATRIX_INVALID", "Parent cycle"},
        {"light node", [](Json& s) { s["lights"][0]["nodeId"] = "nobody"; }, "REFERENCE_MISSING", "Light node missing"},
        {"two key lights",
         [](Json& s) {
             s["lights"].push_back(s["lights"][0]);
             // Without a new id, the copied light would be stopped as a duplicate before key
             // lights are counted.
             s["lights"][1]["id"] = "moon";
         },
         "SCHEMA_INVALID", "Multiple key lights"},
        {"blend outline", [](Json& s) { s["materials"][0]["opacityMode"] = "blend"; }, "CAPABILITY_UNSUPPORTED",
         "Blend contour unsupported"},
        {"texture missing", [](Json& s) { s["materials"][0]["baseMap"]["assetId"] = "nothing"; }, "REFERENCE_MISSING",
         "Texture missing"},
        {"pbr texture missing",
         [](Json& s) {
             // Starting from the working baseMap keeps the wrap and UV members valid, which leaves
             // the asset id as the only fault. It shows that the maps inside pbr are looked up
             // too.
             Json map = s["materials"][0]["baseMap"];
             map["assetId"] = "nothing";
             s["materials"][0]["pbr"] = {{"metalness", 0}, {"roughness", 1}, {"metalnessMap", map}, {"roughnessMap", nullptr}};
         },
         "REFERENCE_MISSING", "Texture missing"},
        {"uv both", [](Json& s) { s["materials"][0]["baseMap"]["uvMatrix3"] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; },
         "TEXTURE_UV_TRANSFORM_UNSUPPORTED", "UV authority mismatch"},
        {"uv neither", [](Json& s) { s["materials"][0]["baseMap"]["uvTransform"] = nullptr; },
         "TEXTURE_UV_TRANSFORM_UNSUPPORTED", "UV authority mismatch"},
        {"uv matrix without matrix",
         [](Json& s) {
             // Only the authority changes: it now names the matrix, while the transform is still
             // the member that is filled in.
             s["materials"][0]["baseMap"]["uvAuthority"] = "matrix";
         },
         "TEXTURE_UV_TRANSFORM_UNSUPPORTED", "UV authority mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each row, so that no mutation carries over into the next.
        Json scene = test::validScene();
        c.mutate(scene);
        expectError([&] { validateScene(scene); }, c.code, c.message);
    }
}

TEST(SceneRules, EdgesThatPass) {
    // Each entry sits on the allowed side of a rule: a timeline of zero length, a slightly long
    // quaternion, a mirroring scale whose determinant is negative but not zero, and blend opacity,
    // which is refused only together with an enabled outline.
    const std::function<void(Json&)> passing[] = {
        [](Json& s) { s["timelineEndSeconds"] = s["timelineStartSeconds"]; },
        [](Json& s) {  // ids are unique per collection only
            s["assets"].push_back(s["assets"][0]);
            // Index 2 is the copy just added, as long as the fixture holds two assets. Its new id
            // equals that of a node, which is allowed.
            s["assets"][2]["id"] = "root";
        },
        [](Json& s) { s["nodes"][0]["rotation"] = {0, 0, 0, 1.000005}; },
        [](Json& s) { s["nodes"][0]["scale"] = {-1, 1, 1}; },
        [](Json& s) { s["materials"][0]["opacityMode"] = "blend"; s["materials"][0]["outline"]["enabled"] = false; },
        [](Json& s) { s["materials"][0]["baseMap"]["assetId"] = "model"; },  // kind is checked at load
        [](Json& s) { s["nodes"][0] = hostNode(s["nodes"][0]); },
        [](Json& s) {
            // Three changes belong together: the authority, the emptied transform and the matrix.
            // Leaving out either of the last two gives "UV authority mismatch".
            s["materials"][0]["baseMap"]["uvAuthority"] = "matrix";
            s["materials"][0]["baseMap"]["uvTransform"] = nullptr;
            s["materials"][0]["baseMap"]["uvMatrix3"] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        },
    };
    for (const auto& mutate : passing) {
        Json scene = test::validScene();
        mutate(scene);
        // These entries have no names, so the dumped scene tells which one failed.
        EXPECT_NO_THROW(validateScene(scene)) << scene.dump();
    }
}

TEST(SceneRules, OrderOfChecks) {
    // Duplicate materials are found before a node's missing parent.
    Json scene = test::validScene();
    scene["materials"].push_back(scene["materials"][0]);
    scene["nodes"][1]["parentId"] = "nobody";
    expectError([&] { validateScene(scene); }, "ID_COLLISION", "Duplicate ID");

    // A missing ancestor parent is reported whichever node comes first.
    for (bool reversed : {false, true}) {
        scene = test::validScene();
        // A's parent B exists, but B's parent X does not. Listed A first, the fault is found while
        // walking up from A; listed B first, it is B's own parent.
        Json a = node("A", "B"), b = node("B", "X");
        scene["nodes"] = reversed ? Json{b, a} : Json{a, b};
        // The fixture's nodes were replaced, so references to them must be moved to a node that
        // exists.
        scene["lights"][0]["nodeId"] = "A";
        scene["cameras"][0]["nodeId"] = "A";
        expectError([&] { validateScene(scene); }, "REFERENCE_MISSING", "Parent missing");
    }

    // A singular host matrix is reported before the TRS members are looked at.
    scene = test::validScene();
    // The node breaks two rules: the zero at index 5 makes the matrix singular, and the scale
    // mixes the authorities.
    scene["nodes"][0] = hostNode(scene["nodes"][0]);
    scene["nodes"][0]["worldMatrix"][5] = 0;
    scene["nodes"][0]["scale"] = {1, 1, 1};
    expectError([&] { validateScene(scene); }, "MATRIX_INVALID", "Non-affine or singular matrix");

    // Every light's node is found before key lights are counted.
    scene = test::validScene();
    scene["lights"].push_back(scene["lights"][0]);
    scene["lights"][1]["id"] = "moon";
    // The first two lights already break the key light rule when the third is reached. Counting in
    // the same pass as the node lookup would therefore report "Multiple key lights" and not the
    // missing node.
    scene["lights"].push_back(scene["lights"][0]);
    scene["lights"][2]["id"] = "star";
    scene["lights"][2]["nodeId"] = "nobody";
    expectError([&] { validateScene(scene); }, "REFERENCE_MISSING", "Light node missing");

    // A node's own checks all run before the next node: the first node's
    // singular scale wins over the second node's missing asset.
    scene = test::validScene();
    scene["nodes"][0]["scale"] = {0, 1, 1};
    scene["nodes"][1]["assetId"] = "nothing";
    expectError([&] { validateScene(scene); }, "MATRIX_INVALID", "Singular scale");
}

TEST(SceneRules, LongParentChainsAndCycles) {
    Json scene = test::validScene();
    Json nodes = Json::array();
    // Deep enough to trouble a walk that recurses per parent. Walking up separately from each node
    // would take about 12.5 million steps (5000 * 4999 / 2).
    const int depth = 5000;
    // Each node hangs below the one before it, and n0 has a null parent. Parents thus come before
    // their children in the list.
    for (int i = 0; i < depth; ++i) nodes.push_back(node("n" + std::to_string(i), i ? Json("n" + std::to_string(i - 1)) : Json()));
    scene["nodes"] = nodes;
    scene["lights"][0]["nodeId"] = "n0";
    EXPECT_NO_THROW(validateScene(scene));

    // Closing the chain into a loop is found as a cycle at its first node.
    scene["nodes"][0]["parentId"] = "n" + std::to_string(depth - 1);
    expectError([&] { validateScene(scene); }, "MATRIX_INVALID", "Parent cycle");

    // A cycle above a proven chain: nodes below the cycle still report it.
    scene["nodes"] = Json{node("a", "b"), node("b", "c"), node("c", "b")};
    scene["lights"][0]["nodeId"] = "a";
    expectError([&] { validateScene(scene); }, "MATRIX_INVALID", "Parent cycle");
}

// The parent walk as first described: every node walks all the way up on its
// own. The rules must report exactly what this reports, in the same order.
std::string naiveParentCheck(const Json& nodes) {
    // Holds only nodes with a parent, so an id without an entry is a root and ends the walk. The
    // ids must be unique, or a later node would overwrite an earlier one's parent.
    std::map<std::string, std::string> parentOf;
    std::set<std::string> ids;
    for (const Json& n : nodes) {
        ids.insert(n["id"]);
        if (!n["parentId"].is_null()) parentOf[n["id"]] = n["parentId"];
    }
    for (const Json& n : nodes) {
        const std::string start = n["id"];
        if (parentOf.count(start) && !ids.count(parentOf[start])) return "Parent missing";
        std::set<std::string> visited;
        std::string current = start;
        while (parentOf.count(current)) {
            const std::string parent = parentOf[current];
            // Two kinds of cycle: the walk returns to its start, or it meets a parent for the
            // second time. For a -> b -> c -> b, starting at a, the second b is caught by the
            // visited set. Without that set the loop would not end.
            if (parent == start || !visited.insert(parent).second) return "Parent cycle";
            if (!ids.count(parent)) return "Parent missing";
            current = parent;
        }
    }
    return "";
}

TEST(SceneRules, ParentWalkAgreesWithTheNaiveWalkOnRandomGraphs) {
    // The fixed seed makes each run test the same graphs. The raw output with a modulo is used
    // because the standard fixes mt19937's numbers, but not those of its distributions.
    std::mt19937 random(12345);
    Json scene = test::validScene();
    for (int round = 0; round < 400; ++round) {
        const int count = 1 + static_cast<int>(random() % 8);
        Json nodes = Json::array();
        for (int i = 0; i < count; ++i) {
            // With 3 nodes, picks 0 to 2 name n0 to n2, possibly the node itself, 3 gives a root
            // and 4 a parent that does not exist. Valid trees, cycles and missing parents can thus
            // all come up.
            const unsigned pick = random() % (count + 2);
            Json parent = pick < static_cast<unsigned>(count) ? Json("n" + std::to_string(pick))
                          : pick == static_cast<unsigned>(count) ? Json()
                                                                 : Json("missing");
            nodes.push_back(node("n" + std::to_string(i), parent));
        }
        scene["nodes"] = nodes;
        // n0 exists in each round because the count is at least 1. Otherwise graphs with sound
        // parents would be refused for a missing light node.
        scene["lights"][0]["nodeId"] = "n0";
        // An empty string means that the graph is valid; otherwise it is the exact message
        // validateScene must give, from which the error code follows.
        const std::string expected = naiveParentCheck(nodes);
        SCOPED_TRACE(nodes.dump());
        if (expected.empty())
            EXPECT_NO_THROW(validateScene(scene));
        else
            expectError([&] { validateScene(scene); }, expected == "Parent cycle" ? "MATRIX_INVALID" : "REFERENCE_MISSING",
                        expected);
    }
}

}  // namespace
}  // namespace vr

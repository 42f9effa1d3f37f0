/*
 * Pins the shape of the embedded schema text: its bytes, the order of its definitions, the
 * keywords in use and a few exact counts. VANTREL_SCHEMAS is parsed in file order where order
 * matters, and the parsed value `schemas` serves elsewhere. Most tests pass a visitor to
 * forEachNode, gather counts or locations in local variables, and compare them once the walk has
 * ended. The expected lists and numbers are written out here, so an intended schema change has to
 * be made here as well.
 */
#include "core/json_io.h"
#include "core/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace vr {
namespace {

using Ordered = nlohmann::ordered_json;

// Expected order of the keys under "$defs". The cycle search further down also takes its starting
// points from this list.
const std::vector<std::string> definitionOrder = {
    "Version", "ID", "SHA256", "RelativePath", "JsonPointer", "Vec2", "Vec3", "Quaternion", "Matrix4", "UVMatrix3",
    "ColorSRGB", "LinearRGB", "Rational", "AlgorithmRecord", "KeyValueRecord", "Asset", "Outline", "UVTransform",
    "TextureRef", "GradientStop", "RampStop", "Gradient", "Ramp", "PBRParameters", "Material", "PrimitiveOverride",
    "Node", "Camera", "Light", "Clip", "TrackKey", "Track", "ImportedNodeState", "Scene", "Filter", "Shutter",
    "Quality", "Display", "EncoderProfile", "Output", "Audio", "JobIntegration", "Job", "Rect",
    "IntegrationAssetRef", "PlanSample", "HostFramePlan", "EvaluatedState", "EvaluatedStateSet", "Layer3DRequest",
    "ResultArtifact", "ImportMapping", "Issue", "ImportReport", "GeometryPayload", "GeometryProvenance",
    "ThreeNodeBinding", "ThreePrimitiveBinding", "AcceptedSimplification", "ThreeAdapterSnapshot",
    "CompositionRenderHistory", "ModelSource", "ModelRecipe", "Vt3DLayer", "Feature", "Capabilities",
    "BridgeSession", "PairRequest", "PairResult", "SessionRequest", "PackageOperation", "PackageUploadResult",
    "PackageRef", "PackageCommitResult", "ProgressSnapshot", "JobAccepted", "JobControlRequest",
    "JobControlAccepted", "ResultReceiptRequest", "CompletedFrame", "Error", "JobStatus", "ArtifactEntry",
    "JobResults", "PreviewPatch", "NativeSamplePlan", "FrameMetadata", "EncoderResult", "Manifest", "Discovery",
    "BridgeCapabilities", "HttpEnvelope", "Command", "Response", "Event",
};

// at() throws if "$defs" is missing, so a broken schema ends a test with an exception instead of
// an invalid reference.
const Json& definitions() {
    return schemas.at("$defs");
}

// Every schema node of the text with its location ("Scene/nodes/items"),
// visiting each definition's nodes through properties, items and anyOf.
void forEachNode(const std::function<void(const Json& node, const std::string& at)>& visit) {
    // A std::function, since the lambda calls itself by name. A parent is visited before its
    // children, and a "$ref" is not followed, so the walk ends even if definitions refer to each
    // other in a circle.
    std::function<void(const Json&, const std::string&)> walk = [&](const Json& node, const std::string& at) {
        visit(node, at);
        if (node.contains("properties"))
            for (const auto& [name, property] : node["properties"].items()) walk(property, at + "/" + name);
        if (node.contains("items")) walk(node["items"], at + "/items");
        if (node.contains("anyOf"))
            for (std::size_t i = 0; i < node["anyOf"].size(); ++i)
                walk(node["anyOf"][i], at + "/anyOf/" + std::to_string(i));
    };
    for (const auto& [name, definition] : definitions().items()) walk(definition, name);
}

TEST(SchemaText, IsCompactNulTerminatedTextOfTheParsedSchema) {
    // Fatal, because building a std::string from a null pointer is undefined.
    ASSERT_NE(VANTREL_SCHEMAS, nullptr);
    const std::string text(VANTREL_SCHEMAS);
    EXPECT_EQ(text.front(), '{');
    // Re-serialising in file order without blanks gives the same bytes.
    EXPECT_EQ(Ordered::parse(text).dump(), text);
    // No key repeats anywhere, and it is the value `schemas` holds.
    EXPECT_EQ(parse(text), schemas);
    EXPECT_EQ(schemas.size(), 1u);
    EXPECT_TRUE(schemas.contains("$defs"));
}

TEST(SchemaText, HasTheDefinitionsInContractOrder) {
    // Parsed as ordered_json, because the default nlohmann::json object sorts its keys and would
    // lose the order under test.
    const Ordered text = Ordered::parse(VANTREL_SCHEMAS);
    std::vector<std::string> names;
    for (const auto& [name, definition] : text["$defs"].items()) names.push_back(name);
    EXPECT_EQ(names.size(), 95u);
    EXPECT_EQ(names, definitionOrder);
}

TEST(SchemaText, UsesOnlyTheSupportedKeywordsAndOneSelectorPerNode) {
    const std::set<std::string> known = {
        "$ref", "anyOf", "const", "enum", "type", "properties", "required", "additionalProperties", "items",
        "minItems", "maxItems", "minLength", "maxLength", "pattern", "minimum", "maximum", "exclusiveMinimum",
        "exclusiveMaximum", "format"};
    const std::set<std::string> types = {"object", "array", "string", "integer", "number", "boolean", "null"};
    std::set<std::string> emptyNodes;
    forEachNode([&](const Json& node, const std::string& at) {
        // Inside a visitor ASSERT_TRUE returns from this one call only; the walk then goes on.
        ASSERT_TRUE(node.is_object()) << at;
        // A node such as {"type": "string", "pattern": ...} counts 1, since a pattern only narrows
        // the type; "$ref" beside "type" would count 2.
        int selectors = 0;
        for (const auto& [key, setting] : node.items()) {
            EXPECT_TRUE(known.count(key)) << at << ": " << key;
            if (key == "$ref" || key == "anyOf" || key == "const" || key == "enum" || key == "type") ++selectors;
        }
        if (node.empty()) {
            emptyNodes.insert(at);
        } else {
            EXPECT_EQ(selectors, 1) << at;
        }
        if (node.contains("type")) {
            EXPECT_TRUE(types.count(node["type"].get<std::string>())) << at;
        }
        if (node.contains("anyOf")) {
            EXPECT_FALSE(node["anyOf"].empty()) << at;
        }
    });
    EXPECT_EQ(emptyNodes, (std::set<std::string>{"Event/payload", "Response/result", "HttpEnvelope/result"}));
}

TEST(SchemaText, ReferencesNameDefinitionsButNeverTheStringShapes) {
    const std::set<std::string> inlineShapes = {"Version", "ID", "SHA256", "RelativePath", "JsonPointer"};
    std::map<std::string, std::set<std::string>> references;  // definition -> definitions it names
    forEachNode([&](const Json& node, const std::string& at) {
        if (!node.contains("$ref")) return;
        // Size 1 means that "$ref" has no sibling keywords, whose effect differs between JSON
        // Schema drafts.
        EXPECT_EQ(node.size(), 1u) << at;
        const std::string reference = node["$ref"];
        // rfind with position 0 can match only at the start, which makes this a prefix test. It is
        // fatal because substr(8) below cuts off exactly these eight characters and would throw on
        // a shorter string.
        ASSERT_EQ(reference.rfind("#/$defs/", 0), 0u) << at;
        const std::string target = reference.substr(8);
        EXPECT_TRUE(definitions().contains(target)) << at;
        EXPECT_FALSE(inlineShapes.count(target)) << at;
        // Everything up to the first slash is the definition: "Scene/nodes/items" is filed under
        // "Scene". A definition that is itself a reference has no slash; find then gives npos and
        // substr keeps the whole name.
        references[at.substr(0, at.find('/'))].insert(target);
    });
    // No definition reaches itself, so validation depth is bounded by the text.
    std::function<bool(const std::string&, std::set<std::string>&)> reachesCycle =
        [&](const std::string& name, std::set<std::string>& path) {
            // The path holds the names on the way down from the start; meeting one of them again
            // closes a cycle.
            if (!path.insert(name).second) return true;
            // operator[] adds an empty set for a definition without references. The recursion may
            // do so during this loop, because inserting into a std::map leaves references to other
            // entries valid.
            for (const auto& target : references[name])
                if (reachesCycle(target, path)) return true;
            // Taken off again on the way back, so that two branches sharing a definition are not
            // mistaken for a cycle.
            path.erase(name);
            return false;
        };
    for (const auto& name : definitionOrder) {
        std::set<std::string> path;
        EXPECT_FALSE(reachesCycle(name, path)) << name;
    }
}

TEST(SchemaText, ObjectsAreClosedAndRequireAllButTheTwoOptionalMembers) {
    int objects = 0;
    std::set<std::string> optional;
    forEachNode([&](const Json& node, const std::string& at) {
        // value() supplies "" for nodes without "type", such as references, which are then
        // skipped.
        if (node.value("type", "") != "object") return;
        ++objects;
        ASSERT_TRUE(node.contains("properties") && node.contains("required")) << at;
        EXPECT_EQ(node["additionalProperties"], false) << at;
        std::set<std::string> required;
        for (const auto& name : node["required"]) {
            EXPECT_TRUE(required.insert(name.get<std::string>()).second) << at << " repeats " << name;
            EXPECT_TRUE(node["properties"].contains(name)) << at << " requires unlisted " << name;
        }
        for (const auto& [name, property] : node["properties"].items())
            if (!required.count(name)) optional.insert(at + "/" + name);
    });
    // Counts object nodes at any depth, inline ones included, so it may exceed the number of
    // definitions.
    EXPECT_EQ(objects, 119);
    EXPECT_EQ(optional, (std::set<std::string>{"Material/pbr", "GeometryPayload/motion"}));
}

TEST(SchemaText, ArraysHaveItems) {
    int arrays = 0;
    forEachNode([&](const Json& node, const std::string& at) {
        if (node.value("type", "") != "array") return;
        ++arrays;
        EXPECT_TRUE(node.contains("items")) << at;
    });
    EXPECT_EQ(arrays, 52);
}

TEST(SchemaText, DateTimeFormatStandsOnTenStringNodes) {
    int formats = 0;
    forEachNode([&](const Json& node, const std::string& at) {
        if (!node.contains("format")) return;
        ++formats;
        EXPECT_EQ(node["format"], "date-time") << at;
        // In JSON Schema "format" does not itself demand a string, so the type must stand beside
        // it.
        EXPECT_EQ(node["type"], "string") << at;
    });
    EXPECT_EQ(formats, 10);
}

// Every use of a string shape repeats its definition exactly, so a change
// to one copy cannot go unnoticed.
TEST(SchemaText, StringShapesAreRepeatedExactlyWithFivePatterns) {
    const Json token = {{"type", "string"}, {"pattern", "^[A-Za-z0-9_-]{43}$"}};
    // Version is absent because it is a const and has no pattern. The other four shapes and the
    // token make up the five patterns expected below.
    std::vector<Json> shapes = {definitions()["ID"], definitions()["SHA256"], definitions()["RelativePath"],
                                definitions()["JsonPointer"], token};
    std::set<std::string> patterns;
    int tokens = 0;
    forEachNode([&](const Json& node, const std::string& at) {
        if (!node.contains("pattern")) return;
        patterns.insert(node["pattern"].get<std::string>());
        // Whole nodes are compared, so an altered keyword beside an unchanged pattern fails too.
        // The definitions are visited as well and match themselves.
        EXPECT_NE(std::find(shapes.begin(), shapes.end(), node), shapes.end()) << at << ": " << node.dump();
        if (node == token) ++tokens;
    });
    forEachNode([&](const Json& node, const std::string& at) {
        if (at.ends_with("/schemaVersion")) {
            // These nodes are found by the property's name, since a const node has no pattern to
            // find it by.
            EXPECT_EQ(node, definitions()["Version"]) << at;
        }
    });
    EXPECT_EQ(patterns.size(), 5u);
    EXPECT_EQ(tokens, 1);
    EXPECT_EQ(definitions()["Version"], Json({{"const", "0.6.0"}}));
}

}  // namespace
}  // namespace vr

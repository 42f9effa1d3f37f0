// The inspect command on broken glTF files made from small seeds: each ends
// in its one error (exit 1, nothing on standard error) or, when valid, in a
// success, within the time and memory bounds of runInspect.

#include "core/canonical.h"
#include "engine_package.h"
#include "inspect_support.h"
#include "support/glb_builder.h"
#include "traced_report.h"

#include "support/tiny_png.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>

namespace vr {
namespace {

using Json = nlohmann::json;
using test::GlbBuilder;

// A skinned, morphed, animated triangle with a material: every part of a
// file the import reads.
GlbBuilder seed() {
    GlbBuilder b;
    // Later edits reach these accessors by number (0 for the positions, 5 for the morph offsets'
    // view, 8 for the key times), so the order of the add calls matters. New accessors belong at
    // the end.
    const std::size_t position = b.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const std::size_t normal = b.addFloats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    const std::size_t uv = b.addFloats({0, 0, 1, 0, 0, 1}, "VEC2");
    const std::size_t joints = b.addFloats({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "VEC4");
    const std::size_t weights = b.addFloats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const std::size_t offset = b.addFloats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    const std::size_t indices = b.addIndices16({0, 1, 2});
    // One identity matrix for the skin's one joint. The case "short inverse bind matrices" relies
    // on there being no second one.
    const std::size_t bind = b.addFloats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "MAT4");
    const std::size_t times = b.addFloats({0, 1}, "SCALAR");
    const std::size_t moves = b.addFloats({0, 0, 0, 1, 0, 0}, "VEC3");
    const Json attributes = {{"POSITION", position}, {"NORMAL", normal},   {"TEXCOORD_0", uv},
                             {"JOINTS_0", joints},   {"WEIGHTS_0", weights}};
    const Json primitive = {{"attributes", attributes}, {"indices", indices}, {"material", 0},
                            {"targets", Json::array({{{"POSITION", offset}}})}};
    // One weight for the one morph target; the case "mismatched morph counts" breaks this pairing
    // by giving two.
    b.json["meshes"] = Json::array({{{"primitives", Json::array({primitive})}, {"weights", {0.5}}}});
    b.json["materials"] = Json::array({{{"pbrMetallicRoughness", Json::object()}}});
    // Node 0 carries the mesh and the skin and is the scene's root. Node 1, its child, is both the
    // skin's joint and the node the animation moves.
    b.json["nodes"] = Json::array({{{"mesh", 0}, {"skin", 0}, {"children", {1}}}, {{"translation", {0, 1, 0}}}});
    b.json["skins"] = Json::array({{{"joints", {1}}, {"inverseBindMatrices", bind}}});
    const Json channel = {{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}};
    const Json sampler = {{"input", times}, {"output", moves}};
    b.json["animations"] = Json::array({{{"channels", Json::array({channel})}, {"samplers", Json::array({sampler})}}});
    b.json["scenes"] = Json::array({{{"nodes", {0}}}});
    return b;
}

// What a broken file must give: its code and message, or success.
struct Expected {
    // An empty code stands for success, and check() then expects exit code 0 and does not look at
    // the errors list.
    const char* code;
    const char* message;
};
constexpr Expected success{"", ""};
// The two messages tell how far the import got. A broken container or an index that names nothing
// ends in parseFailed, while sizes, counts and cycles that do not work out end in loadFailed.
constexpr Expected parseFailed{"PACKAGE_INVALID", "GLB parse failed"};
constexpr Expected loadFailed{"PACKAGE_INVALID", "GLB buffers/validation failed"};
constexpr Expected readFailed{"PACKAGE_INVALID", "Accessor read failed"};
constexpr Expected overBudget{"IMPORT_LIMIT_EXCEEDED", "glTF geometry exceeds import budget"};

// One case of the corpus. Its name also becomes the test's name once other characters are turned
// into underscores, so two names must still differ after that change.
struct CorpusFile {
    std::string name;
    std::string bytes;
    Expected expected;
    // Files beside the model: catalogued (uri → bytes) and not.
    std::vector<std::pair<std::string, std::string>> catalogued, uncatalogued;
};

// Builds a fresh package around one model, runs the program on it and compares both the whole
// output and the one expected error. A fatal assertion here leaves this function, which is the
// last thing each calling test does.
void check(const CorpusFile& file) {
    SCOPED_TRACE(file.name);
    test::Package package;
    package.addAsset("model", "glb", "models/model.glb", file.bytes);
    // The relative path serves as the asset id too, and the file lands beside models/model.glb,
    // where a relative uri in the model points.
    for (const auto& [path, bytes] : file.catalogued) package.addAsset(path, "binary", "models/" + path, bytes);
    // These bytes are on disk but have no entry in the scene's assets, which is the situation the
    // percent-encoded image case needs.
    for (const auto& [path, bytes] : file.uncatalogued) test::writeFile(package.root() / ("models/" + path), bytes);
    package.addMeshNode("inst", "model", "/nodes/0");
    // The clip plays the seed's one animation over its full key range, from 0 to 1 second.
    Json clip = {{"id", "c"}, {"assetId", "model"}, {"instanceRootId", "inst"}, {"sourceAnimation", "/animations/0"},
                 {"inSeconds", 0}, {"outSeconds", 1}, {"startSeconds", 0}, {"speed", 1}, {"mode", "loop"}};
    // Just the cases that must import get a clip, so a broken model is met without any clip
    // referring to it.
    if (file.expected.code == success.code) package.scene["clips"] = {clip};
    // The scene is written last, after the assets, the node and the clip have been put into it; a
    // later change to package.scene would not reach the program.
    test::writeScene(package.root(), package.scene);

    const test::ProcessResult result = test::runInspect(package.root());
    // A run that was stopped has no complete report to compare, so the test ends here.
    ASSERT_FALSE(result.timedOut);
    // A failed import is still reported on standard output, so standard error stays empty for
    // broken files as well.
    EXPECT_EQ(result.err, "");
    // Without acceleration structures, still exactly a render's report.
    EXPECT_EQ(result.out, jcs(test::tracedImportReport(package.root(), package.scene)) + "\n");
    if (std::string(file.expected.code).empty()) {
        EXPECT_EQ(result.exitCode, 0) << result.out;
        return;
    }
    EXPECT_EQ(result.exitCode, 1);
    // The report is parsed next, so there must be text to parse.
    ASSERT_FALSE(result.out.empty());
    const Json report = parse(result.out);
    // Exactly one error, and a fatal check, because the next lines read element 0.
    ASSERT_EQ(report["errors"].size(), 1u) << result.out;
    EXPECT_EQ(report["errors"][0]["code"], file.expected.code);
    EXPECT_EQ(report["errors"][0]["message"], std::string(file.expected.message));
}

// Makes a case by changing a fresh seed before its bytes are assembled, so edits never add up from
// case to case. An edit may change the JSON, add accessors or both.
CorpusFile edited(const std::string& name, const std::function<void(GlbBuilder&)>& edit, Expected expected) {
    GlbBuilder b = seed();
    edit(b);
    return {name, b.glb(), expected, {}, {}};
}


// Overwrites four bytes in place through memcpy, since an offset in a string need not be aligned
// for a 32-bit store. The caller makes sure that at + 4 is within the string: a 12-byte cut
// patched at 8 just fits. GLB lengths are little-endian, and the value is copied in the host's
// byte order.
void putU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// The reading counterpart of putU32, with the same demand that four bytes exist at the offset.
std::uint32_t u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Builds the cases in a fixed order. Tests refer to a case by its index, so the same list must
// come out in each process that runs one of them.
std::vector<CorpusFile> corpus() {
    std::vector<CorpusFile> files;
    const std::string glb = seed().glb();
    files.push_back({"seed", glb, success, {}, {}});

    // Truncations at every container boundary and inside each chunk.
    const std::size_t jsonEnd = 20 + u32(glb, 12);
    // In order: after the magic, after the version, inside the total length, after the header,
    // after the JSON chunk's length, inside its type, before its text, one byte short of its end,
    // at its end, after the BIN length, inside the BIN type, before the BIN data, and one byte
    // short of the file.
    for (std::size_t size : {std::size_t(4), std::size_t(8), std::size_t(11), std::size_t(12),
                             std::size_t(16), std::size_t(19), std::size_t(20), jsonEnd - 1, jsonEnd, jsonEnd + 4,
                             jsonEnd + 7, jsonEnd + 8, glb.size() - 1}) {
        // The cuts at 4, 8 and 11 bytes do not contain the whole length field at offsets 8 to 11,
        // so they are left unpatched.
        std::string cut = glb.substr(0, size);
        // Keep the header's total length true, so the cut itself is what breaks.
        if (cut.size() >= 12) putU32(cut, 8, static_cast<std::uint32_t>(cut.size()));
        // Cut right after the JSON chunk, the file is a GLB without BIN chunk:
        // its buffer has no data, and the first read fails.
        files.push_back({"truncated at " + std::to_string(size), cut, size == jsonEnd ? readFailed : parseFailed, {}, {}});
    }
    {
        // Each copy gets one wrong length and keeps the other two true, so each check is met on
        // its own.
        std::string longJson = glb, longBin = glb, longTotal = glb;
        // The value is 16 below 2^32. Adding the text's offset of 20 in 32 bits would wrap to 4
        // and look as if it fitted, so the bounds check has to hold without such a sum.
        putU32(longJson, 12, 0xfffffff0u);
        putU32(longBin, jsonEnd, 0xfffffff0u);
        putU32(longTotal, 8, 0xfffffff0u);
        files.push_back({"JSON chunk length past the end", longJson, parseFailed, {}, {}});
        files.push_back({"BIN chunk length past the end", longBin, parseFailed, {}, {}});
        files.push_back({"total length past the end", longTotal, parseFailed, {}, {}});
    }
    // The brackets balance, so the depth is what strains the parser: one call frame per level
    // would mean 100000 frames.
    files.push_back({"JSON 100000 deep", test::glbContainer(std::string(100000, '[') + std::string(100000, ']')),
                     parseFailed, {}, {}});

    // References out of range.
    const std::vector<std::pair<std::string, std::function<void(GlbBuilder&)>>> references = {
        {"child", [](GlbBuilder& b) { b.json["nodes"][0]["children"] = {9}; }},
        {"mesh", [](GlbBuilder& b) { b.json["nodes"][0]["mesh"] = 9; }},
        {"skin", [](GlbBuilder& b) { b.json["nodes"][0]["skin"] = 9; }},
        {"attribute", [](GlbBuilder& b) { b.json["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 99; }},
        {"indices", [](GlbBuilder& b) { b.json["meshes"][0]["primitives"][0]["indices"] = 99; }},
        {"material", [](GlbBuilder& b) { b.json["meshes"][0]["primitives"][0]["material"] = 9; }},
        {"target", [](GlbBuilder& b) { b.json["meshes"][0]["primitives"][0]["targets"][0]["POSITION"] = 99; }},
        {"buffer view", [](GlbBuilder& b) { b.json["accessors"][0]["bufferView"] = 99; }},
        {"buffer", [](GlbBuilder& b) { b.json["bufferViews"][0]["buffer"] = 9; }},
        {"joint", [](GlbBuilder& b) { b.json["skins"][0]["joints"] = {9}; }},
        {"inverse bind matrices", [](GlbBuilder& b) { b.json["skins"][0]["inverseBindMatrices"] = 99; }},
        {"target node", [](GlbBuilder& b) { b.json["animations"][0]["channels"][0]["target"]["node"] = 9; }},
        {"channel sampler", [](GlbBuilder& b) { b.json["animations"][0]["channels"][0]["sampler"] = 9; }},
        {"sampler input", [](GlbBuilder& b) { b.json["animations"][0]["samplers"][0]["input"] = 99; }},
        {"negative", [](GlbBuilder& b) { b.json["nodes"][0]["mesh"] = -1; }},
        {"scene node", [](GlbBuilder& b) { b.json["scenes"][0]["nodes"] = {9}; }},
    };
    // The seed has two nodes and one mesh, skin and material, so 9 is out of range for those. It
    // has ten accessors, for which 9 would be valid, and the accessor cases therefore use 99.
    for (const auto& [what, edit] : references) files.push_back(edited("out-of-range " + what, edit, parseFailed));

    // Hierarchies that are not trees.
    files.push_back(edited("two parents", [](GlbBuilder& b) { b.json["nodes"].push_back({{"children", {1}}}); }, parseFailed));
    // The nodes 0 and 1 now point at each other. Each has exactly one parent, so a check for
    // second parents finds nothing, and the error comes from a later stage than that of "two
    // parents".
    files.push_back(edited("cycle", [](GlbBuilder& b) { b.json["nodes"][1]["children"] = {0}; }, loadFailed));
    // The new node has index 2 and names itself. It cannot be reached from the scene's root, so a
    // walk that starts there would miss it.
    files.push_back(edited("own child", [](GlbBuilder& b) { b.json["nodes"].push_back({{"children", {2}}}); }, loadFailed));

    // Sizes, offsets and counts that do not fit.
    files.push_back(edited("accessor offset past its view", [](GlbBuilder& b) { b.json["accessors"][0]["byteOffset"] = 1 << 20; }, loadFailed));
    files.push_back(edited("view past its buffer", [](GlbBuilder& b) { b.json["bufferViews"][0]["byteOffset"] = 1 << 20; }, loadFailed));
    // Positions take 12 bytes each, and (2^62 + 1) * 12 is 3 * 2^64 + 12, which wraps to 12 in 64
    // bits. A size check that multiplies first would see one small vertex.
    files.push_back(edited("count near 2^62", [](GlbBuilder& b) { b.json["accessors"][0]["count"] = (1ull << 62) + 1; }, loadFailed));
    files.push_back(edited("buffer longer than the BIN chunk", [](GlbBuilder& b) {
        b.json["buffers"] = {{{"byteLength", b.bin.size() + 64}}};
    }, loadFailed));
    // An accessor without a buffer view reads as zeros, so no file size limits its count. Here
    // 4,000,000,000 positions of 12 bytes would take 48,000,000,000 bytes, and the budget must
    // refuse them before they are allocated.
    files.push_back(edited("huge data-less positions", [](GlbBuilder& b) {
        b.json["accessors"].push_back({{"componentType", 5126}, {"count", 4000000000ull}, {"type", "VEC3"}});
        b.json["meshes"][0]["primitives"][0] = {{"attributes", {{"POSITION", b.json["accessors"].size() - 1}}}};
        // The new primitive has no morph targets and no joints, so the mesh's weights and the
        // node's skin go too. Otherwise they could fail the file for another reason than its size.
        b.json["meshes"][0].erase("weights");
        b.json["nodes"][0].erase("skin");
    }, overBudget));
    // Accessor 8 holds the animation's key times, so the sampler is left without a single key.
    files.push_back(edited("empty sampler", [](GlbBuilder& b) { b.json["accessors"][8]["count"] = 0; }, loadFailed));
    files.push_back(edited("mismatched morph counts", [](GlbBuilder& b) { b.json["meshes"][0]["weights"] = {0.5, 0.5}; }, loadFailed));
    files.push_back(edited("sparse index out of range", [](GlbBuilder& b) {
        // Added for its buffer view, which the sparse block borrows below. The position accessor
        // has three elements, so index 7 names none of them.
        const std::size_t ids = b.addIndices16({7});
        b.json["accessors"][0]["sparse"] = {{"count", 1},
                                            {"indices", {{"bufferView", b.json["accessors"][ids]["bufferView"]}, {"componentType", 5123}}},
                                            {"values", {{"bufferView", 5}}}};
    }, loadFailed));
    files.push_back(edited("skin joint value out of range", [](GlbBuilder& b) {
        // The second vertex names joint 3 with its full weight of 1, while the skin has just joint
        // 0.
        b.json["meshes"][0]["primitives"][0]["attributes"]["JOINTS_0"] = b.addFloats({0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}, "VEC4");
    }, {"PACKAGE_INVALID", "Skin joint index"}));
    files.push_back(edited("short inverse bind matrices", [](GlbBuilder& b) {
        // Node 2 becomes a proper child of node 1, so the second joint is valid in itself and the
        // one missing matrix is the fault that remains.
        b.json["nodes"].push_back(Json::object());
        b.json["nodes"][1]["children"] = {2};
        b.json["skins"][0]["joints"] = {1, 2};
    }, readFailed));
    files.push_back(edited("not-a-number position", [](GlbBuilder& b) {
        // The x of the second vertex. All sizes and references are right, so the error can come
        // only from looking at the values.
        b.json["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = b.addFloats({0, 0, 0, std::nanf(""), 0, 0, 0, 1, 0}, "VEC3");
    }, {"FRAME_NONFINITE", "Nonfinite vertex"}));
    files.push_back(edited("lines", [](GlbBuilder& b) { b.json["meshes"][0]["primitives"][0]["mode"] = 1; },
                           {"IMPORT_PRIMITIVE_UNSUPPORTED", "Only triangles accepted"}));

    // Buffers and images whose bytes are not there.
    {
        GlbBuilder b = seed();
        // The declared length is right but '@' is not in the base64 alphabet. The container is
        // made from the JSON alone, so no BIN chunk can stand in for the data.
        b.json["buffers"] = {{{"byteLength", b.bin.size()}, {"uri", "data:application/octet-stream;base64,@@@@"}}};
        files.push_back({"bad base64", test::glbContainer(b.json.dump()), loadFailed, {}, {}});
    }
    {
        GlbBuilder b = seed();
        // The uri is relative to the model, so it names models/model.bin, where check() puts the
        // catalogued bytes.
        b.json["buffers"] = {{{"byteLength", b.bin.size()}, {"uri", "model.bin"}}};
        files.push_back({"external buffer shorter than declared", test::glbContainer(b.json.dump()), loadFailed,
                         {{"model.bin", b.bin.substr(0, b.bin.size() - 4)}}, {}});
        // A declared length is a minimum: four bytes more are accepted, while four bytes fewer, as
        // above, are not.
        files.push_back({"external buffer longer than declared", test::glbContainer(b.json.dump()), success, {{"model.bin", b.bin + "tail"}}, {}});
    }
    // Returns an edit that gives the seed's material a base colour texture from the image. The
    // image is captured by value because the edit is called after the argument it came from may be
    // gone.
    auto textured = [](const Json& image) {
        return [image](GlbBuilder& b) {
            b.json["images"] = {image};
            b.json["textures"] = {{{"source", 0}}};
            b.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
        };
    };
    {
        GlbBuilder b = seed();
        // A BIN chunk backs the first buffer alone. The second has neither a uri nor a chunk, so
        // its 16 bytes exist nowhere.
        b.json["buffers"] = {{{"byteLength", b.bin.size()}}, {{"byteLength", 16}}};
        b.json["bufferViews"].push_back({{"buffer", 1}, {"byteLength", 16}});
        // Runs after the view is added, because the image refers to the last view by its index.
        textured({{"bufferView", b.json["bufferViews"].size() - 1}, {"mimeType", "image/png"}})(b);
        files.push_back({"image on a buffer without data", b.glb(), {"TEXTURE_ASSET_INVALID", "Texture bytes missing"}, {}, {}});
    }
    // The uri decodes to "../a.png", so the path check must see the decoded form; the raw text
    // contains no "..".
    files.push_back(edited("image uri climbing out", textured({{"uri", "%2e%2e/a.png"}}), {"PACKAGE_INVALID", "Unsafe path"}));
    files.push_back(edited("image data uri", textured({{"uri", "data:image/png;base64,AAAA"}}),
                           {"CAPABILITY_UNSUPPORTED", "Embedded data URI image must be packaged as an image asset"}));
    {
        CorpusFile spaced = edited("percent-encoded image uri", textured({{"uri", "my%20tex.png"}}), success);
        // The file on disk has a real space in its name, so it is found only if "%20" is decoded.
        // It is not catalogued, and the import still succeeds.
        spaced.uncatalogued = {{"my tex.png", test::onePixelPng()}};
        files.push_back(spaced);
    }

    return files;
}

// Built on first use and kept, so the registration of the tests and their bodies share one list,
// whatever the order of static initialisation.
const std::vector<CorpusFile>& files() {
    static const std::vector<CorpusFile> made = corpus();
    return made;
}

// One test per file, so the runs spread over the test runner's jobs.
class InspectCorpus : public testing::TestWithParam<std::size_t> {};

TEST_P(InspectCorpus, EndsInItsReport) {
    check(files().at(GetParam()));
}

// The range follows the size of the list, so a case added to corpus() becomes a test without a
// change here.
INSTANTIATE_TEST_SUITE_P(Files, InspectCorpus, testing::Range<std::size_t>(0, files().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             std::string name = files().at(info.param).name;
                             // Test names may hold letters, digits and underscores, so
                             // "out-of-range child" becomes "out_of_range_child". The cast keeps
                             // isalnum defined for bytes that are negative as char.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Deep but valid: a 200,000-node chain imports. The unoptimised sanitizer
// build takes a quarter of it, which still overflows any recursive walk
// with its larger stack frames, and stays within the time bound.
#ifdef __SANITIZE_ADDRESS__
constexpr int chainDepth = 50000;
#else
constexpr int chainDepth = 200000;
#endif

TEST(InspectCorpusChain, DeepChainImports) {
    check(edited("deep chain", [](GlbBuilder& b) {
        // A reference to the array itself stays valid while it grows; a reference to one of its
        // nodes would not.
        Json& nodes = b.json["nodes"];
        // The seed already has nodes 0 and 1, so the chain goes on at 2. Each pass links node i -
        // 1 to node i and then appends node i, which leaves chainDepth nodes in all.
        for (int i = 2; i < chainDepth; ++i) {
            nodes[i - 1]["children"] = {i};
            // The steps are tiny so that the far end stays near: 200,000 of them add up to about
            // 20 units.
            nodes.push_back({{"translation", {0, 0, 1e-4}}});
        }
    }, success));
}

}  // namespace
}  // namespace vr

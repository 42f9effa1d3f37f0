/*
 * Imports generated one-triangle GLB models and checks the material records, texture references,
 * warnings and errors that come out. withMaterial() puts the glTF material under test on the
 * triangle, addTexture() supplies the image behind texture index 0, and import() builds an engine
 * and returns the first instance's material with the report's warnings. Tests that write files
 * beside the model or edit the scene node use GlbPackage directly and call engine() last, because
 * import failures are thrown from that call.
 */
#include "core/color.h"
#include "core/occurrence_id.h"
#include "core/schema.h"
#include "core/texture_uv.h"
#include "glb_import_support.h"
#include "support/expect_error.h"

#include "support/tiny_png.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vr {
namespace {

using Json = nlohmann::json;
using test::GlbBuilder;
using test::GlbPackage;


// A triangle with both texture coordinate sets using glTF material 0.
GlbBuilder withMaterial(const Json& material) {
    GlbBuilder b;
    // Sets 0 and 1 both exist, so a reference to either resolves, while set 2 is missing; the
    // sampler test relies on this.
    test::addTriangle(b, {{"TEXCOORD_0", b.addFloats({0, 0, 1, 0, 0, 1}, "VEC2")},
                          {"TEXCOORD_1", b.addFloats({0, 0, 1, 0, 0, 1}, "VEC2")}});
    // Needs the mesh that addTriangle has just made.
    b.json["meshes"][0]["primitives"][0]["material"] = 0;
    b.json["materials"] = {material};
    return b;
}

// Adds texture 0: the PNG in a buffer view, with sampler 0 when `wrap` has two modes.
void addTexture(GlbBuilder& b, const std::vector<int>& wrap = {}) {
    b.json["images"] = {{{"bufferView", b.addView(test::onePixelPng())}, {"mimeType", "image/png"}}};
    b.json["textures"] = {{{"source", 0}}};
    if (wrap.size() == 2) {
        b.json["samplers"] = {{{"wrapS", wrap[0]}, {"wrapT", wrap[1]}}};
        b.json["textures"][0]["sampler"] = 0;
    }
}

// Holds copies, so the values outlive the package and engine, which are destroyed when import()
// returns.
struct Imported {
    Json material;
    Json warnings;
};

Imported import(const GlbBuilder& b) {
    GlbPackage p(b);
    auto engine = p.engine();
    return {engine->scene().instances.at(0).material->material, engine->assets.importReport().at("warnings")};
}

// Keeps the report's order and any duplicates, so comparing with an expected list checks both.
std::vector<std::string> codes(const Json& warnings) {
    std::vector<std::string> list;
    for (const Json& w : warnings) list.push_back(w["code"]);
    return list;
}

TEST(ImportedMaterial, FactorsBecomeTheToonRecordAndPbr) {
    // Metallic 0 with roughness 1 and no textures is the combination that brings no warning.
    const Imported plain = import(withMaterial(
        {{"pbrMetallicRoughness", {{"baseColorFactor", {1, 1, 1, 0.5}}, {"metallicFactor", 0}, {"roughnessFactor", 1}}}}));
    EXPECT_EQ(plain.material["family"], "softToon");
    // The sRGB encoding of 1 in float arithmetic, a hair below 1.
    const double one = encode(1.0f);
    EXPECT_EQ(plain.material["baseColor"], Json({one, one, one}));
    EXPECT_NEAR(one, 1.0, 1e-7);
    // The fourth component of baseColorFactor becomes the opacity and stays out of baseColor. 0.5
    // is exact in binary, so it can be compared directly.
    EXPECT_EQ(plain.material["opacity"], 0.5);
    EXPECT_EQ(plain.material["pbr"], Json::parse(R"({"metalness":0,"roughness":1,"metalnessMap":null,"roughnessMap":null})"));
    EXPECT_EQ(plain.warnings, Json::array());
    // The glTF material has no normalTexture, yet the record carries the member, as 0.
    EXPECT_EQ(plain.material["normalScale"], 0);
    validate("Material", plain.material);

    // 32-bit values widened, then encoded to sRGB in float.
    const Imported grey = import(withMaterial(
        {{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.5, 0.5, 1}}, {"metallicFactor", 0.8}}}}));
    EXPECT_EQ(grey.material["baseColor"][0], double(encode(0.5f)));
    // Checks the value independently of encode(), which stands on both sides of the comparison
    // above: 1.055 * 0.5^(1/2.4) - 0.055 = 0.735.
    EXPECT_NEAR(grey.material["baseColor"][0].get<double>(), 0.735, 1e-3);
    // This is 0.8 rounded to a 32-bit float and widened to double; comparing with 0.8 would fail.
    EXPECT_EQ(grey.material["pbr"]["metalness"], 0.800000011920929);

    // No pbrMetallicRoughness: no pbr member, no warnings.
    const Imported bare = import(withMaterial({{"doubleSided", true}, {"alphaMode", "MASK"}, {"alphaCutoff", 0.25}}));
    EXPECT_FALSE(bare.material.contains("pbr"));
    EXPECT_EQ(bare.material["doubleSided"], true);
    EXPECT_EQ(bare.material["opacityMode"], "mask");
    EXPECT_EQ(bare.material["alphaCutoff"], 0.25);
    EXPECT_EQ(bare.warnings, Json::array());
}

TEST(ImportedMaterial, WarningsOfTheToonConversion) {
    struct Case {
        Json material;
        bool texture;
        std::vector<std::string> codes;
    };
    // The extension object is empty: its presence alone makes the family unlit.
    const Json unlit = {{"KHR_materials_unlit", Json::object()}};
    // Metalness warns when the factor is above 0, so also when it is left out, and roughness when
    // it is not 1 or a texture supplies it. In the third case metallic 0 is silent, roughness 0.5
    // warns and the occlusion texture adds its own warning. Unlit materials drop the first two
    // kinds but keep the one for occlusion. The codes are expected in the order metalness,
    // roughness, occlusion.
    const std::vector<Case> cases = {
        // An empty object still brings glTF's defaults: metallic 1, roughness 1.
        {{{"pbrMetallicRoughness", Json::object()}}, false, {"PBR_TO_TOON_METALNESS"}},
        {{{"pbrMetallicRoughness", {{"metallicRoughnessTexture", {{"index", 0}}}}}}, true,
         {"PBR_TO_TOON_METALNESS", "PBR_TO_TOON_ROUGHNESS"}},
        {{{"pbrMetallicRoughness", {{"metallicFactor", 0}, {"roughnessFactor", 0.5}}}, {"occlusionTexture", {{"index", 0}}}},
         true, {"PBR_TO_TOON_ROUGHNESS", "PBR_TO_TOON_AO"}},
        {{{"pbrMetallicRoughness", {{"metallicFactor", 1}}}, {"extensions", unlit}}, false, {}},
        {{{"pbrMetallicRoughness", {{"metallicFactor", 1}}}, {"occlusionTexture", {{"index", 0}}}, {"extensions", unlit}},
         true, {"PBR_TO_TOON_AO"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material.dump());
        GlbBuilder b = withMaterial(c.material);
        if (c.texture) addTexture(b);
        const Imported imported = import(b);
        EXPECT_EQ(codes(imported.warnings), c.codes);
        if (c.material.contains("extensions")) {
            EXPECT_EQ(imported.material["family"], "unlit");
        }
    }
    // The pointers and message of the first case.
    const Imported defaults = import(withMaterial({{"pbrMetallicRoughness", Json::object()}}));
    // The pointer names metallicFactor although the material's JSON does not contain it: a default
    // is reported at the place where it would be written.
    EXPECT_EQ(defaults.warnings[0]["sourcePointer"], "/materials/0/pbrMetallicRoughness/metallicFactor");
    EXPECT_EQ(defaults.warnings[0]["message"], "Retained for PBR; ignored by legacy direct/toon shading");
}

TEST(ImportedMaterial, SharedMaterialsWarnOnceAndShareImages) {
    GlbBuilder b = withMaterial({{"pbrMetallicRoughness", {{"metallicRoughnessTexture", {{"index", 0}}}}}});
    addTexture(b);
    // Three primitives now use material 0. They give three instances but only two warnings, one
    // for metalness and one for roughness, instead of six.
    b.json["meshes"][0]["primitives"].push_back(b.json["meshes"][0]["primitives"][0]);
    b.json["meshes"][0]["primitives"].push_back(b.json["meshes"][0]["primitives"][0]);
    GlbPackage p(b);
    auto engine = p.engine();
    engine->evaluate(1.0);
    EXPECT_EQ(engine->assets.importReport().at("warnings").size(), 2u);
    const Json& pbr = engine->scene().instances.at(2).material->material["pbr"];
    // Embedded images are named by the hash of their bytes, so the same bytes lead to the same
    // asset id.
    EXPECT_EQ(pbr["metalnessMap"]["assetId"], "embedded_" + sha(test::onePixelPng()));
    // glTF packs metalness into blue and roughness into green of one image, hence two maps with
    // one asset and different channels.
    EXPECT_EQ(pbr["metalnessMap"]["channel"], "b");
    EXPECT_EQ(pbr["roughnessMap"]["channel"], "g");
    EXPECT_EQ(pbr["roughnessMap"]["assetId"], pbr["metalnessMap"]["assetId"]);
}

TEST(ImportedTextureRef, SamplersTransformsAndSets) {
    GlbBuilder b = withMaterial({{"pbrMetallicRoughness",
                                  {{"baseColorTexture",
                                    {{"index", 0},
                                     {"extensions", {{"KHR_texture_transform",
                                                      {{"texCoord", 1}, {"offset", {0, 1}}, {"scale", {0.5, 0.5}},
                                                       {"rotation", std::numbers::pi / 2}}}}}}}}}});
    // glTF's codes for mirrored repeat along S and clamp to edge along T; the different modes
    // would reveal swapped axes.
    addTexture(b, {33648, 33071});
    const Json ref = import(b).material["baseMap"];
    validate("TextureRef", ref);
    // Set 1 comes from the texCoord inside the transform extension, which takes precedence over
    // the texture's own, here left at its default 0.
    EXPECT_EQ(ref["texCoord"], 1);
    EXPECT_EQ(ref["wrapU"], "mirror");
    EXPECT_EQ(ref["wrapV"], "clamp");
    EXPECT_EQ(ref["channel"], "rgba");
    EXPECT_EQ(ref["uvTransform"]["offset"], Json({0.0, 1.0}));
    // The sign is reversed from glTF's rotation, and the angle has passed through a 32-bit float,
    // so the expected value does the same.
    EXPECT_EQ(ref["uvTransform"]["rotationRadians"], -double(float(std::numbers::pi / 2)));

    // The extension's example selects the lower-left quadrant of the image
    // (v grows downwards): the corners of the unit square land on its corners.
    TextureMapping mapping = textureMapping(ref);
    // Clamping leaves coordinates from 0 to 1 as they are, so corners lying exactly on the border
    // can be compared directly.
    mapping.wrapU = mapping.wrapV = Wrap::clamp;
    // Scale, then rotation, then offset: (1, 0) becomes (0.5, 0), then (0, -0.5), then (0, 0.5).
    // Likewise (0, 1) becomes (0, 0.5), then (0.5, 0), then (0.5, 1). Another order would move the
    // corners.
    const std::pair<glm::vec2, glm::vec2> corners[] = {
        {{0, 0}, {0, 1}}, {{1, 0}, {0, 0.5f}}, {{0, 1}, {0.5f, 1}}, {{1, 1}, {0.5f, 0.5f}}};
    for (const auto& [uv, expected] : corners) {
        const glm::vec2 at = textureUV(uv, mapping);
        EXPECT_NEAR(at.x, expected.x, 1e-6f);
        EXPECT_NEAR(at.y, expected.y, 1e-6f);
    }

    // A texture without sampler repeats, and a set the mesh lacks fails.
    GlbBuilder third = withMaterial({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}, {"texCoord", 2}}}}}});
    addTexture(third);
    GlbPackage p(third);
    test::expectError([&] { p.engine(); }, "TEXTURE_UV_SET_MISSING", "Texture UV set missing");
}

TEST(ImportedTextureRef, ImageFilesBesideTheGlb) {
    struct Case {
        std::string uri;
        std::string file;  // written beside the model ("" for none)
        const char *code, *message;
    };
    // URIs are resolved against the model's folder after percent decoding, so "%2e%2e" is refused
    // just like "..". In both of those cases the file does exist at the target, which shows that
    // the path is refused and not that the file is missing.
    const std::vector<Case> cases = {
        {"textures/a.png", "models/textures/a.png", "", ""},
        {"my%20tex.png", "models/my tex.png", "", ""},
        {"../a.png", "a.png", "PACKAGE_INVALID", "Unsafe path"},
        {"%2e%2e/a.png", "a.png", "PACKAGE_INVALID", "Unsafe path"},
        {"data:image/png;base64,AAAA", "", "CAPABILITY_UNSUPPORTED",
         "Embedded data URI image must be packaged as an image asset"},
        {"absent.png", "", "IO_ERROR", "Cannot open absent.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        GlbBuilder b = withMaterial({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
        b.json["images"] = {{{"uri", c.uri}}};
        b.json["textures"] = {{{"source", 0}}};
        GlbPackage p(b);
        // Written once the package has a root directory and before engine() looks for the image.
        if (!c.file.empty()) test::writeFile(p.package.root() / c.file, test::onePixelPng());
        // An empty code marks a case that must import.
        if (std::string(c.code).empty())
            EXPECT_EQ(p.engine()->scene().instances.at(0).material->material["baseMap"]["assetId"], "embedded_" + sha(test::onePixelPng()));
        else
            test::expectError([&] { p.engine(); }, c.code, c.message);
    }
}

TEST(ImportedTextureRef, TexturesWithoutBytes) {
    GlbBuilder noImage = withMaterial({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    // The texture has no source, so there is no image to look up.
    noImage.json["textures"] = {Json::object()};
    GlbPackage a(noImage);
    test::expectError([&] { a.engine(); }, "TEXTURE_ASSET_INVALID", "Texture image missing");

    GlbBuilder noSource = withMaterial({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    // Here the image exists but has neither a uri nor a bufferView, so it is found without any
    // bytes behind it.
    noSource.json["images"] = {{{"mimeType", "image/png"}}};
    noSource.json["textures"] = {{{"source", 0}}};
    GlbPackage c(noSource);
    test::expectError([&] { c.engine(); }, "TEXTURE_ASSET_INVALID", "Texture bytes missing");
}

TEST(ImportedMaterial, ClearcoatFailsEvenOverriddenAndInvisible) {
    // Even an empty extension object, whose clearcoat factor defaults to 0, is enough for the
    // error.
    GlbBuilder b = withMaterial({{"extensions", {{"KHR_materials_clearcoat", Json::object()}}}});
    GlbPackage p(b);
    Json& root = p.node("inst");
    root["visible"] = false;
    // The occurrence id is built from the instance, the model's digest, the glTF node and the
    // primitive, so this override addresses the triangle that uses the clearcoat material. Neither
    // it nor hiding the node prevents the failure.
    root["materialOverrides"] = {{{"primitiveOccurrenceId",
                                   primitiveId(nodeId("inst", p.digest(), "/nodes/0"), "/meshes/0/primitives/0")},
                                  {"materialId", "skin"},
                                  {"outline", nullptr}}};
    test::expectError([&] { p.engine(); }, "MATERIAL_IMPORT_UNSUPPORTED",
                      "Transmission/clearcoat must be explicitly converted by the host");
}

}  // namespace
}  // namespace vr

/*
 * Shades one point of a wall, end to end through the engine, and compares the colour with values
 * worked out by hand. A test fills a WallShading package with a material, lights and occluders;
 * shadeCentre then builds the engine, finds the surface on the camera's centre ray and calls shade
 * on it. Scene and job edits must come before shadeCentre, which reads both. The first tests cover
 * the light kinds and shading models, the later ones shadow rays and the limits that end them.
 */
#include "render_scene.h"
#include "surface_query.h"

#include "core/canonical.h"
#include "core/color.h"
#include "core/sample_hash.h"
#include "engine/render/pbr_brdf.h"
#include "engine/render/ray_query.h"
#include "engine/render/shading.h"
#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>

namespace vr {
namespace {

using Json = nlohmann::json;
using test::aboutX;
using test::expectError;
using test::hit;
using test::ScenePackage;

constexpr float pi = 3.1415927f;

// The wall at z = 0 shaded where the camera's centre ray meets it, at the origin.
struct WallShading {
    ScenePackage package;
    Json job;

    WallShading() {
        package.addMesh("wall", test::quad(4, 4));
        // The point (32, 32) is the middle of a 64 x 64 frame, so cameraRay(c, 32, 32) runs down
        // the z axis to the origin.
        job = test::renderJob(package.scene, 64, 64);
    }
    Json& wall(const Json& material) {
        package.addMaterial(material);
        return package.addNode("wall-node", "wall", material.at("id").get<std::string>());
    }
    // Shades the first surface the centre ray meets beyond `start`.
    glm::vec3 shadeCentre(float start = 0.1f) {
        // The job was made with the bare scene; the test has changed it since, so the hash is
        // taken again.
        job["sceneHash"] = hash(package.scene);
        Engine engine(package.root(), package.scene);
        engine.build(0.0);
        const Json& camera = engine.assets().scene().at("cameras")[0];
        const Camera c = makeCamera(cameraProjection(camera), engine.evaluated().worldMatrices.at("camera-node"), 64, 64);
        const Ray ray = cameraRay(c, 32, 32);
        Surface s;
        EXPECT_TRUE(hit(engine.view(), ray.origin, ray.direction, start, c.far, cameraFootprint(c, 32, 32), s));
        // The trailing 32, 32, 0, 0 enter the light sampling hashes; RectangleLightSamples repeats
        // them to find the same points.
        return shade(engine.view(), qualitySettings(job), s, ray.direction, 32, 32, 0, 0);
    }
};

Json white(const std::string& id = "white") {
    Json m = test::material(id);
    m["baseColor"] = {1, 1, 1};
    return m;
}

// The expected value is intensity * falloff * (N.L + 0.5 * N.H^32); falloff is 1 for a directional
// light and 1 / 4 for a lamp 2 units away. At 60 degrees N.L is 0.5 and the half vector is 30
// degrees off, so the highlight adds just 0.5 * 0.01: 2 * 0.505 = 1.01.
TEST(Shade, StandardModelPerLightKind) {
    struct Case {
        std::string kind;
        Json rotation;
        float expected;  // intensity 2
    } cases[] = {
        {"directional", aboutX(0), 2.0f * (1.0f + 0.5f)},
        {"directional", aboutX(60), 2.0f * (0.5f + 0.5f * std::pow(std::cos(30.0f * 0.017453292f), 32.0f))},
        {"directional", aboutX(180), 0.0f},  // from behind the wall
        {"point", aboutX(0), 2.0f / 4.0f * 1.5f},
        {"spot", aboutX(0), 2.0f / 4.0f * 1.5f},
        {"spot", aboutX(90), 0.0f},  // pointing away: outside the cone
    };
    for (const auto& c : cases) {
        WallShading w;
        Json m = white();
        m["specularStrength"] = 0.5;
        w.wall(m);
        Json& light = w.package.addLight("lamp", c.kind, {0, 0, 2}, c.rotation);
        light["intensity"] = 2;
        light["castShadow"] = false;
        EXPECT_NEAR(w.shadeCentre().x, c.expected, 1e-4f) << c.kind << " " << c.rotation.dump();
    }
}

TEST(Shade, RectangleLightSamples) {
    for (bool facing : {true, false}) {
        WallShading w;
        w.wall(white());
        // Turned by 180 degrees the panel shines away from the wall, which must then stay black.
        Json& light = w.package.addLight("panel", "rectangle", {0, 0, 2}, aboutX(facing ? 0 : 180));
        light["width"] = 1;
        light["height"] = 0.5;
        light["castShadow"] = false;
        w.job["quality"]["lightSamples"] = 3;
        // The three sample points, from the same hashes.
        float expected = 0;
        const std::uint32_t seed = w.job["quality"]["seed"].get<std::uint32_t>();
        for (std::uint32_t k = 0; k < 3; ++k) {
            // 2 and 3 select the two coordinates of a sample, the light's id keeps lights apart
            // and k numbers the sample. A change to this key in the shader moves the points and
            // fails the test.
            const float u1 = unit(sampleHash({seed, 32, 32, 0, 0, 2, fnv("panel"), k}));
            const float u2 = unit(sampleHash({seed, 32, 32, 0, 0, 3, fnv("panel"), k}));
            // At rotation 0 the panel lies parallel to the wall, 1 wide along x and 0.5 high along
            // y, 2 units up.
            const glm::vec3 to = glm::vec3(u1 - 0.5f, (u2 - 0.5f) * 0.5f, 2.0f);
            const float d = glm::length(to);
            const glm::vec3 L = to / d;
            // One L.z is the wall's cosine, the other the panel's, equal because the two planes
            // are parallel. A sample at the panel's centre has d = 2 and would add 1 / 4 / pi / 3
            // = 0.0265.
            expected += L.z * (1.0f / (d * d)) * (L.z / pi) / 3.0f;
        }
        EXPECT_NEAR(w.shadeCentre().x, facing ? expected : 0.0f, 1e-5f);
    }
}

TEST(Shade, ToonRampShadeColourAndRim) {
    WallShading w;
    Json m = white();
    m["shadeColor"] = {0.5, 0.5, 0.5};
    m["rimStrength"] = 0.5;
    m["rimExponent"] = 1;
    m["ramp"]["stops"] = {{{"position", 0}, {"value", {0.2, 0.2, 0.2}}}, {{"position", 0.6}, {"value", {1, 1, 1}}}};
    w.wall(m);
    w.package.scene["ambientColor"] = {1, 1, 1};
    Json& key = w.package.addLight("key", "directional", {0, 0, 2}, aboutX(60));  // N.L = 0.5
    key["role"] = "key";
    key["castShadow"] = false;
    w.job["quality"]["integratorVersion"] = "toon-direct-v1.2";
    // N.L = 0.5 lies between the stops at 0 and 0.6: 0.2 + 0.8 * 0.8333 = 0.8667.
    const float ramp = 0.2f + (1.0f - 0.2f) * (0.5f / 0.6f);
    // White ambient light takes on the shade colour, decoded to about 0.214, and is added to the
    // ramp term.
    const float ambient = decode(0.5f);
    // The camera looks straight at the wall: N.V = 1, so the rim term is 0.
    EXPECT_NEAR(w.shadeCentre().x, ambient + ramp, 1e-5f);
}

TEST(Shade, UnlitIgnoresLightsAndIntegrator) {
    for (const char* integrator : {"toon-direct-v1.2", "pbr-direct-v1", "standard-direct-v1"}) {
        WallShading w;
        Json m = white();
        m["family"] = "unlit";
        m["baseColor"] = {0.5, 0.5, 0.5};
        m["emissiveLinear"] = {0.25, 0, 0};
        w.wall(m);
        // Both the ambient light and the sun would brighten a lit material; here they must leave
        // the result at base colour plus emission.
        w.package.scene["ambientColor"] = {1, 1, 1};
        w.package.addLight("sun", "directional", {0, 0, 2});
        w.job["quality"]["integratorVersion"] = integrator;
        const glm::vec3 c = w.shadeCentre();
        EXPECT_NEAR(c.x, decode(0.5f) + 0.25f, 1e-6f);
        EXPECT_NEAR(c.y, decode(0.5f), 1e-6f);
    }
}

TEST(Shade, PbrDirectAndSplitSumAmbient) {
    struct Case {
        double metalness, roughness;
        std::vector<unsigned char> maps;  // a texel for both maps (roughness from g, metalness from b)
    } cases[] = {{0, 0.6, {}}, {1, 0.25, {}}, {0.5, 0.5, {0, 0, 255, 255}}, {1, 1, {0, 0, 128, 255}}};
    for (const auto& c : cases) {
        WallShading w;
        Json m = white();
        m["baseColor"] = {0.8, 0.5, 0.2};
        m["pbr"] = {{"metalness", c.metalness}, {"roughness", c.roughness}, {"metalnessMap", nullptr}, {"roughnessMap", nullptr}};
        float metal = float(c.metalness), rough = float(c.roughness);
        if (!c.maps.empty()) {
            w.package.addImage("orm", test::pngBytes(1, 1, c.maps));
            m["pbr"]["metalnessMap"] = m["pbr"]["roughnessMap"] = test::textureRef("orm");
            // Map values multiply the factors and are read as linear data: 128 gives 128 / 255 =
            // 0.502, where an sRGB decode would give about 0.216.
            metal = std::min(metal * c.maps[2] / 255.0f, 1.0f);
            // Both mapped cases have a green of 0, so the floor of 0.045 applies; at roughness 0
            // alpha2 would be 0 and D would divide by it.
            rough = std::max(rough * c.maps[1] / 255.0f, 0.045f);
        }
        w.wall(m);
        w.package.scene["ambientColor"] = {0.5, 0.5, 0.5};
        w.package.addLight("sun", "directional", {0, 0, 2})["castShadow"] = false;
        w.job["quality"]["integratorVersion"] = "pbr-direct-v1";
        const glm::vec3 got = w.shadeCentre();

        // N = V = L = +z: D = 1 / (pi a2), Vis = 1 / 4, F = f0.
        const glm::vec3 base = color(m["baseColor"]);
        const glm::vec3 f0 = 0.04f * (1.0f - metal) + base * metal;
        const float r2 = rough * rough, alpha2 = r2 * r2;
        const glm::vec3 direct = (1.0f - f0) * base * (1.0f - metal) / pi + f0 / (pi * alpha2) * 0.25f;
        const auto [A, B] = PbrBrdf::environmentDFG(1.0f, rough);
        const glm::vec3 split = glm::clamp(f0 * A + B, 0.0f, 1.0f);
        // What the specular split does not reflect goes to diffuse, and a pure metal has none.
        const glm::vec3 ambient = decode(0.5f) * (split + (1.0f - split) * base * (1.0f - metal));
        // At roughness 0.045 D is about 77600 and the red highlight runs into the thousands, so
        // the tolerance grows with the value.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], direct[i] + ambient[i], 1e-4f * (1 + direct[i])) << metal << "," << rough;
    }
}

// Blend occluders between a light straight above and the wall.
struct ShadowCase {
    std::vector<double> occluders;  // opacity of each, from z = 1 upwards
    bool castShadow = true, receiveShadow = true;
    int maxLayers = 8;
    double cutoff = 0.01;
};

glm::vec3 shadowed(const ShadowCase& c) {
    WallShading w;
    Json& wall = w.wall(white());
    wall["receiveShadow"] = c.receiveShadow;
    for (std::size_t i = 0; i < c.occluders.size(); ++i) {
        const std::string id = "veil" + std::to_string(i);
        Json m = white(id);
        m["opacityMode"] = "blend";
        m["opacity"] = c.occluders[i];
        // The shadow ray rises from the wall and meets the veils from behind; a single-sided one
        // would be passed as if absent.
        m["doubleSided"] = true;
        w.package.addMaterial(m);
        // Veils stand at z = 1, 1.5, 2 and so on. With the camera at z = 8 they lie at most 7
        // units away, short of the 7.9 where the camera ray starts.
        w.package.addMesh(id, test::quad(4, 4, 1.0f + 0.5f * i));
        w.package.addNode(id + "-node", id, id)["castShadow"] = c.castShadow;
    }
    w.package.addLight("sun", "directional", {0, 0, 5});
    w.job["quality"]["maxLayers"] = c.maxLayers;
    w.job["quality"]["transmittanceCutoff"] = c.cutoff;
    return w.shadeCentre(7.9f);  // beyond the veils, at the wall
}

// Light is multiplied by 1 - opacity at each caster, so two veils of 0.5 leave 0.25. With a cutoff
// of 0.3 that remainder counts as nothing and the wall is black.
TEST(Shade, PartialShadows) {
    struct Case {
        ShadowCase shadow;
        float visibility;
    } cases[] = {
        {{{}}, 1.0f},
        {{{0.5}}, 0.5f},
        {{{0.5, 0.5}}, 0.25f},
        {{{0.5, 0.0, 0.5}}, 0.25f},  // zero coverage passes
        {{{0.5, 0.5}, false}, 1.0f},
        {{{0.5, 0.5}, true, false}, 1.0f},
        {{{0.5, 0.5}, true, true, 8, 0.3}, 0.0f},
        {{{1.0}}, 0.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(shadowed(c.shadow).x, c.visibility, 1e-6f) << c.shadow.occluders.size();
    expectError([] { shadowed({{0.5, 0.5}, true, true, 1}); }, "TRANSPARENCY_LIMIT", "Shadow layers exceeded");
}

TEST(Shade, SingleSidedOccluderFromBehindDoesNotBlock) {
    WallShading w;
    w.wall(white());
    test::MeshData roof = test::quad(4, 4, 1.0f);
    w.package.addMaterial(white("roof"));
    w.package.addMesh("roof", roof);  // faces +z: the shadow ray meets its back
    w.package.addNode("roof-node", "roof", "roof");
    w.package.addLight("sun", "directional", {0, 0, 5});
    EXPECT_NEAR(w.shadeCentre(7.9f).x, 1.0f, 1e-6f);
}

TEST(Shade, ShadowRaysThroughBackFaceStacks) {
    // Sheets between the wall and the sun, their backs to the wall: the
    // shadow ray passes them all, or fails after 4096 in one query.
    for (int count : {4095, 4096}) {
        WallShading w;
        w.wall(white());
        test::MeshData sheets;
        for (int i = 0; i < count; ++i) {
            const test::MeshData q = test::quad(4, 4, 1.0f + 0.0005f * i);
            // positions holds three floats per vertex, so this is the number of vertices before
            // the new sheet, which its indices must be shifted by.
            const auto base = static_cast<std::uint32_t>(sheets.positions.size() / 3);
            sheets.positions.insert(sheets.positions.end(), q.positions.begin(), q.positions.end());
            for (auto index : q.indices) sheets.indices.push_back(base + index);
        }
        w.package.addMaterial(white("sheet"));
        w.package.addMesh("sheets", sheets);
        w.package.addNode("sheets-node", "sheets", "sheet");
        w.package.addLight("sun", "directional", {0, 0, 5});
        // 4095 rejected back faces still let the ray go on to find nothing; the 4096th ends the
        // query in an error.
        if (count == 4095)
            EXPECT_NEAR(w.shadeCentre(7.9f).x, 1.0f, 1e-6f);
        else
            expectError([&] { w.shadeCentre(7.9f); }, "TRANSPARENCY_LIMIT", "Too many rejected back faces");
    }
}

TEST(Shade, ShadowRaysFailOnTheNormalMapsTheyMeet) {
    // A normal-mapped sheet out of the camera's view, on the shadow ray's
    // way to the sun, whose mesh lacks the map's texture set: it fails
    // whether it casts a shadow or not.
    for (bool casts : {true, false}) {
        WallShading w;
        w.wall(white());
        w.package.addImage("flat", test::pngBytes(1, 1, {128, 128, 255, 255}));
        Json bumpy = white("bumpy");
        bumpy["normalMap"] = test::textureRef("flat");
        bumpy["doubleSided"] = true;  // the shadow ray meets its back
        w.package.addMaterial(bumpy);
        test::MeshData sheet = test::quad(4, 4);
        // Without uv0 the tangent frame of the normal map has no coordinates to build on.
        sheet.uv0.clear();
        w.package.addMesh("sheet", sheet);
        Json& node = w.package.addNode("sheet-node", "sheet", "bumpy", {0, 0, 20});  // behind the camera
        node["castShadow"] = casts;
        w.package.addLight("sun", "directional", {0, 0, 30});
        expectError([&] { w.shadeCentre(); }, "TEXTURE_UV_SET_MISSING", "Tangent UV set missing");
    }
}

TEST(Shade, ZeroCoverageStacksEndInTheirLimit) {
    // 4096 invisible double-sided sheets between the wall and the light.
    WallShading w;
    w.wall(white());
    test::MeshData sheets;
    for (int i = 0; i < 4096; ++i) {
        const test::MeshData q = test::quad(4, 4, 1.0f + 0.0005f * i);
        const auto base = static_cast<std::uint32_t>(sheets.positions.size() / 3);
        sheets.positions.insert(sheets.positions.end(), q.positions.begin(), q.positions.end());
        for (auto index : q.indices) sheets.indices.push_back(base + index);
    }
    Json ghost = white("ghost");
    ghost["opacityMode"] = "blend";
    ghost["opacity"] = 0;
    // Double-sided, so the sheets are not dropped as back faces and the transparent-surface limit
    // is the one met.
    ghost["doubleSided"] = true;
    w.package.addMaterial(ghost);
    w.package.addMesh("sheets", sheets);
    w.package.addNode("sheets-node", "sheets", "ghost");
    w.package.addLight("sun", "directional", {0, 0, 5});
    expectError([&] { w.shadeCentre(7.9f); }, "TRANSPARENCY_LIMIT", "Too many transparent surfaces");
}

}  // namespace
}  // namespace vr

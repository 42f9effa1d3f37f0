/*
 * Checks how a ray becomes a surface and what shading, coverage and shadows read from it. Scenes
 * are assembled in a ScenePackage, an Engine evaluates them with build, and the queries then run
 * on its view. hit fills a complete Surface; nearestHit finds the triangle alone, from which
 * cameraSurface fills just the fields a use needs, and one test compares the two bit for bit.
 * shadowOcclusion answers without a surface and is held against hit and nearestHit. Back faces of
 * single-sided materials are passed, but only up to 4095 on one ray.
 */
#include "render_scene.h"
#include "surface_query.h"

#include "engine/render/ray_query.h"
#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace vr {
namespace {

using Json = nlohmann::json;
using test::expectError;
using test::hit;
using test::MeshData;
using test::readsFootprint;
using test::ScenePackage;

// The mesh turned to face the other way: winding and normals.
MeshData reversed(MeshData m) {
    // Swapping two corners of each triangle flips its winding. The normals are negated with it, so
    // that face and vertex normals still point to the same side.
    for (std::size_t i = 0; i < m.indices.size(); i += 3) std::swap(m.indices[i + 1], m.indices[i + 2]);
    for (float& n : m.normals) n = -n;
    return m;
}

// `count` quads facing away from the camera, stacked along -z from z = 0.
MeshData backFaceStack(int count) {
    // Sheets lie 0.001 apart, so 4096 of them reach from z = 0 to z = -4.095. Only positions and
    // indices are copied; the mesh has no normals or uv.
    MeshData m;
    for (int i = 0; i < count; ++i) {
        const MeshData q = reversed(test::quad(1, 1, -0.001f * i));
        // Taken before the sheet's positions are appended: it is the number of vertices already
        // there, which shifts the sheet's indices onto its own corners.
        const auto base = static_cast<std::uint32_t>(m.positions.size() / 3);
        m.positions.insert(m.positions.end(), q.positions.begin(), q.positions.end());
        for (auto index : q.indices) m.indices.push_back(base + index);
    }
    return m;
}

// Builds the scene at time 0 and sends one ray from its first camera through point (px, py) of a
// 64 x 64 frame, by default the centre. The work is done in the constructor, so an error in the
// hit leaves from there and a test expecting one makes its Query inside the lambda. It keeps a
// reference to the engine, which must outlive it.
struct Query {
    Engine& engine;
    Camera camera;
    Surface surface;
    bool found = false;

    Query(Engine& e, float px = 32, float py = 32) : engine(e) {
        engine.build(0.0);
        const Json& record = engine.assets().scene().at("cameras")[0];
        camera = makeCamera(cameraProjection(record), engine.evaluated().worldMatrices.at("camera-node"), 64, 64);
        const Ray ray = cameraRay(camera, px, py);
        found = hit(engine.view(), ray.origin, ray.direction, camera.near, camera.far, cameraFootprint(camera, px, py),
                    surface);
    }
};

TEST(Hit, SingleSidedBackFacesArePassed) {
    for (bool doubleSided : {false, true}) {
        ScenePackage p;
        Json back = test::material("back");
        back["doubleSided"] = doubleSided;
        p.addMaterial(back);
        p.addMaterial(test::material("front"));
        // The camera is at z = 8. The nearer quad shows it its back, so it stops the ray at
        // distance 6 only when double-sided; otherwise the ray goes on to the front of the other
        // at distance 8.
        p.addMesh("near", reversed(test::quad(2, 2, 2)));
        p.addMesh("far", test::quad(2, 2, 0));
        p.addNode("near-node", "near", "back");
        p.addNode("far-node", "far", "front");
        Engine engine(p.root(), p.scene);
        Query q(engine);
        ASSERT_TRUE(q.found);
        EXPECT_NEAR(q.surface.distance, doubleSided ? 6.0f : 8.0f, 1e-4f);
        EXPECT_EQ(q.surface.instance, &engine.evaluated().instances[doubleSided ? 0 : 1]);
        // Both normals face the ray either way.
        EXPECT_NEAR(q.surface.geometricNormal.z, 1.0f, 1e-6f);
        EXPECT_NEAR(q.surface.normal.z, 1.0f, 1e-6f);
    }
}

TEST(Hit, TooManyBackFaces) {
    // 4095 rejected faces are still passed, and the ray goes on to the floor at z = -10, 18 from
    // the camera. One more is an error, not a miss.
    for (int count : {4095, 4096}) {
        ScenePackage p;
        p.addMaterial(test::material("m"));
        p.addMesh("stack", backFaceStack(count));
        p.addMesh("floor", test::quad(2, 2, -10));
        p.addNode("stack-node", "stack", "m");
        p.addNode("floor-node", "floor", "m");
        Engine engine(p.root(), p.scene);
        if (count == 4095) {
            Query q(engine);
            EXPECT_NEAR(q.surface.distance, 18.0f, 1e-3f);
        } else {
            expectError([&] { Query q(engine); }, "TRANSPARENCY_LIMIT", "Too many rejected back faces");
        }
    }
}

TEST(Hit, FaceNormalAndFallbackTangentWithoutAttributes) {
    ScenePackage p;
    p.addMaterial(test::material("m"));
    MeshData bare = test::quad(2, 2);
    bare.normals.clear();
    bare.uv0.clear();
    p.addMesh("bare", bare);
    p.addNode("bare-node", "bare", "m", {0, 0, 0}, {2, 1, 1});
    Engine engine(p.root(), p.scene);
    // Off the centre, where x would be 0 and the node's scale of 2 could not show in the last
    // check.
    Query q(engine, 40, 20);
    ASSERT_TRUE(q.found);
    EXPECT_EQ(q.surface.normal, glm::vec3(0, 0, 1));
    // Without uv a fallback stands in for the tangent; the bitangent is still cross(normal,
    // tangent), here z x y = -x.
    EXPECT_EQ(q.surface.tangent, glm::vec3(0, 1, 0));
    EXPECT_EQ(q.surface.bitangent, glm::vec3(-1, 0, 0));
    EXPECT_FALSE(q.surface.hasUv[0]);
    EXPECT_FALSE(q.surface.hasUv[1]);
    EXPECT_NEAR(q.surface.position.x, q.surface.objectPosition.x * 2, 1e-5f);
}

TEST(Hit, UvDerivativesFollowThePixelFootprint) {
    ScenePackage p;
    p.addMaterial(test::material("m"));
    p.addMesh("wall", test::quad(4, 4));
    p.addNode("wall-node", "wall", "m");
    Engine engine(p.root(), p.scene);
    Query q(engine, 20.5f, 40.5f);
    ASSERT_TRUE(q.found);
    ASSERT_TRUE(q.surface.footprintValid);
    // One pixel spans 2 x 8 x tan(22.5 deg) / 64 world units; uv runs 1 per 8 units.
    const float pixel = 2.0f * 8.0f * std::tan(22.5f * 0.017453292f) / 64.0f;
    // With the camera 8 away a pixel is 0.1036 units wide, and so 0.0129 in u. Frame y runs
    // downwards while v runs up, so v falls from one row to the next.
    EXPECT_NEAR(q.surface.dUvDx[0].x, pixel / 8.0f, 1e-3f * pixel);
    EXPECT_NEAR(q.surface.dUvDx[0].y, 0.0f, 1e-6f);
    EXPECT_NEAR(q.surface.dUvDy[0].y, -pixel / 8.0f, 1e-3f * pixel);
    EXPECT_NEAR(q.surface.footprintWidth, pixel, 1e-3f * pixel);
    EXPECT_EQ(q.surface.dUvDx[1], glm::vec2(0.0f));  // no second set
}

TEST(Hit, SpreadFootprintWhenOffsetsRunAlongTheSurface) {
    ScenePackage p;
    p.addMaterial(test::material("m"));
    p.addMesh("wall", test::quad(4, 4));
    p.addNode("wall-node", "wall", "m");
    Engine engine(p.root(), p.scene);
    engine.build(0.0);
    RayFootprint footprint;
    // The offset rays are given by origin and direction. Only offsetX runs along the wall; offsetY
    // meets it at the origin, which would make dPdy 2 long. Yet the spread replaces both
    // derivatives, so one unusable offset is enough to drop the pair.
    footprint.differentials = true;
    footprint.offsetX = {{0, 0, 8}, {1, 0, 0}};  // parallel to the wall
    footprint.offsetY = {{0, 0, 8}, {0, 0, -1}};
    footprint.orthoSpread = 0.5f;
    footprint.angularSpread = 0.25f;
    Surface s;
    const glm::vec3 direction = glm::normalize(glm::vec3(0, 1, -1));
    ASSERT_TRUE(hit(engine.view(), {0, 0, 2}, direction, 0.0f, 100.0f, footprint, s));
    // The ray meets the wall 2.83 away at 45 degrees: (0.5 + 0.25 x 2.83) / 0.707 = 1.71. Dividing
    // by the cosine widens the footprint as the ray grazes the surface.
    const float width = (0.5f + 0.25f * s.distance) / std::fabs(glm::dot(direction, glm::vec3(0, 0, 1)));
    EXPECT_NEAR(glm::length(s.dPdx), width, 1e-4f);
    EXPECT_NEAR(glm::length(s.dPdy), width, 1e-4f);
    EXPECT_NEAR(glm::dot(s.dPdx, s.dPdy), 0.0f, 1e-4f);
}

TEST(Hit, NormalMapErrors) {
    struct Case {
        bool withUv;
        std::string message;
    } cases[] = {{false, "Tangent UV set missing"}, {true, "Degenerate tangent UV"}};
    for (const auto& c : cases) {
        ScenePackage p;
        p.addImage("flat", test::pngBytes(1, 1, {128, 128, 255, 255}));
        Json m = test::material("m");
        m["normalMap"] = test::textureRef("flat");
        p.addMaterial(m);
        MeshData mesh = test::quad(2, 2);
        // The same uv at all four corners gives u no direction to grow in, so no tangent can be
        // derived. Both failures share one code, and the message tells them apart.
        if (c.withUv)
            mesh.uv0 = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        else
            mesh.uv0.clear();
        p.addMesh("wall", mesh);
        p.addNode("wall-node", "wall", "m");
        Engine engine(p.root(), p.scene);
        expectError([&] { Query q(engine); }, "TEXTURE_UV_SET_MISSING", c.message);
    }
}

TEST(Hit, NormalMapTiltsTheShadingNormal) {
    struct Case {
        // A byte b decodes to 2b / 255 - 1, so 255 is 1 and 128 is 0.004, not quite 0; hence the
        // tolerance of 0.01 below. That small z also carries the last case: scale 0 removes x and
        // y, and what is left normalizes to straight out.
        std::vector<unsigned char> texel;
        float scale;
        glm::vec3 normal;
    } cases[] = {
        {{128, 128, 255, 255}, 1.0f, {0, 0, 1}},
        {{255, 128, 128, 255}, 1.0f, {1, 0, 0}},  // fully along the tangent (+u)
        {{128, 255, 128, 255}, 1.0f, {0, 1, 0}},  // along the bitangent (+v)
        {{255, 128, 128, 255}, 0.0f, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        ScenePackage p;
        p.addImage("bumps", test::pngBytes(1, 1, c.texel));
        Json m = test::material("m");
        m["normalMap"] = test::textureRef("bumps");
        m["normalScale"] = c.scale;
        p.addMaterial(m);
        p.addMesh("wall", test::quad(2, 2));
        p.addNode("wall-node", "wall", "m");
        Engine engine(p.root(), p.scene);
        Query q(engine);
        ASSERT_TRUE(q.found);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(q.surface.normal[i], c.normal[i], 0.01f) << c.scale;
        EXPECT_NEAR(q.surface.geometricNormal.z, 1.0f, 1e-6f);
    }
}

// A textured sphere before a wall, both of `material`, and a double-sided
// sheet seen from behind; camera rays over the frame, some grazing.
struct SurfaceScene {
    ScenePackage package;

    // The nodes are added ball, wall, sheet; the lean surface test knows the sheet as instance 2.
    explicit SurfaceScene(const Json& material) {
        package.addImage("checker", test::pngBytes(2, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 255}));
        package.addImage("bumps", test::pngBytes(2, 1, {200, 128, 230, 255, 60, 180, 220, 255}));
        package.addMaterial(material);
        // The sheet copies the material under test, differing in its id and in being double-sided,
        // so that its back is a hit as well.
        Json sheet = material;
        sheet["id"] = "sheet";
        sheet["doubleSided"] = true;
        package.addMaterial(sheet);
        package.addMesh("ball", test::sphere(12));
        package.addMesh("wall", test::quad(6, 6, -2));
        package.addMesh("sheet", reversed(test::quad(0.6f, 0.6f, 1.5f)));
        package.addNode("ball-node", "ball", material.at("id").get<std::string>(), {0.3f, 0, 0}, {1.2f, 1, 1});
        package.addNode("wall-node", "wall", material.at("id").get<std::string>());
        package.addNode("sheet-node", "sheet", "sheet", {-1.5f, 1, 0});
    }
};

// Field by field, bit for bit: lean surfaces hold the full record's values
// where they fill a field and zero elsewhere.
template <typename T>
void expectField(const T& lean, const T& full, bool filled, const char* name) {
    const T zero{};
    // Comparing bytes tells -0 from 0 and lets equal NaN bits match, which == would not. It also
    // takes array fields such as hasUv whole.
    EXPECT_EQ(std::memcmp(&lean, filled ? &full : &zero, sizeof(T)), 0) << name << (filled ? " differs" : " not zero");
}

TEST(Hit, LeanSurfacesHoldTheFullRecordsValues) {
    auto gradient = [](const char* space) {
        return [space](Json& m) {
            m["gradient"] = {{"space", space}, {"axis", {1, 0, 0}}, {"start", 0}, {"end", 1},
                             {"stops", {{{"position", 0}, {"color", {1, 0, 0}}}, {{"position", 1}, {"color", {0, 0, 1}}}}}};
        };
    };
    // What shading reads besides the normal: the object position, the uv.
    struct Case {
        std::string name;
        std::function<void(Json&)> material;
        // What each use must look up. Geometry needs a footprint only where a texture decides
        // coverage or the normal: mask, alpha map, normal map. A base or emissive map alone waits
        // for shading.
        bool footprintForGeometry, footprintForShading, objectPosition, uv, tangents;
    } cases[] = {
        {"plain", [](Json&) {}, false, false, false, false, false},
        {"base map", [](Json& m) { m["baseMap"] = test::textureRef("checker"); }, false, true, false, false, false},
        {"mask", [](Json& m) { m["baseMap"] = test::textureRef("checker"); m["opacityMode"] = "mask"; }, true, true, false,
         false, false},
        {"alpha map", [](Json& m) { m["alphaMap"] = test::textureRef("checker"); m["opacityMode"] = "blend"; }, true, true,
         false, false, false},
        {"emissive map", [](Json& m) { m["emissiveMap"] = test::textureRef("checker"); }, false, true, false, false, false},
        {"uv gradient", gradient("uv"), false, false, false, true, false},
        {"object gradient", gradient("object"), false, false, true, false, false},
        {"normal map", [](Json& m) { m["normalMap"] = test::textureRef("bumps"); }, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        Json material = test::material("m");
        c.material(material);
        SurfaceScene scene(material);
        Engine engine(scene.package.root(), scene.package.scene);
        engine.build(0.0);
        const ShadingView& view = engine.view();
        const Json& record = engine.assets().scene().at("cameras")[0];
        const Camera camera = makeCamera(cameraProjection(record), engine.evaluated().worldMatrices.at("camera-node"), 48, 32);
        int hits = 0;
        for (float py = 0.25f; py < 32; py += 1.5f)
            for (float px = 0.25f; px < 48; px += 1.5f) {
                const Ray ray = cameraRay(camera, px, py);
                const RayFootprint footprint = cameraFootprint(camera, px, py);
                Surface full;
                if (!hit(view, ray.origin, ray.direction, camera.near, camera.far, footprint, full)) continue;
                ++hits;
                TriangleHit triangle;
                // The same ray without a surface: the triangle found here is the one the lean
                // record is built from, so it must be the one hit chose.
                ASSERT_TRUE(nearestHit(view, ray.origin, ray.direction, camera.near, camera.far, triangle));
                const bool sheet = triangle.instance == &engine.evaluated().instances[2];
                for (SurfaceUse use : {SurfaceUse::geometry, SurfaceUse::shading}) {
                    // A normal map makes even the geometry use fill what shading fills, since the
                    // normal then takes uv, tangents and footprint to compute.
                    const bool shading = use == SurfaceUse::shading || c.tangents;
                    const bool lookups = use == SurfaceUse::shading ? c.footprintForShading : c.footprintForGeometry;
                    SCOPED_TRACE(c.name + (shading ? " for shading" : " for geometry") + (sheet ? ", sheet" : ""));
                    ASSERT_EQ(readsFootprint(view, triangle, use), lookups);
                    std::optional<RayFootprint> made;
                    // made starts empty and holds a footprint afterwards only if the surface
                    // needed one, which is how the test sees that none was computed needlessly.
                    const Surface lean = cameraSurface(view, camera, px, py, ray, triangle, use, made);
                    EXPECT_EQ(made.has_value(), lookups);
                    expectField(lean.instance, full.instance, true, "instance");
                    expectField(lean.position, full.position, true, "position");
                    expectField(lean.distance, full.distance, true, "distance");
                    expectField(lean.geometricNormal, full.geometricNormal, true, "geometricNormal");
                    // Texture lookups bring uv with them; a uv gradient reads uv without a
                    // footprint, and only when shading.
                    const bool uv = lookups || (shading && c.uv);
                    expectField(lean.normal, full.normal, shading, "normal");
                    expectField(lean.objectPosition, full.objectPosition, shading && c.objectPosition, "objectPosition");
                    expectField(lean.uv, full.uv, uv, "uv");
                    expectField(lean.hasUv, full.hasUv, uv, "hasUv");
                    expectField(lean.tangent, full.tangent, c.tangents, "tangent");
                    expectField(lean.bitangent, full.bitangent, c.tangents, "bitangent");
                    expectField(lean.dPdx, full.dPdx, lookups, "dPdx");
                    expectField(lean.dPdy, full.dPdy, lookups, "dPdy");
                    expectField(lean.dUvDx, full.dUvDx, lookups, "dUvDx");
                    expectField(lean.dUvDy, full.dUvDy, lookups, "dUvDy");
                    expectField(lean.footprintWidth, full.footprintWidth, lookups, "footprintWidth");
                    expectField(lean.footprintValid, full.footprintValid, lookups, "footprintValid");
                }
            }
        // The loops send 32 x 22 = 704 rays. Misses are skipped above, so without this bound a
        // scene out of view would pass with nothing compared.
        EXPECT_GT(hits, 400) << c.name;
    }
}

TEST(Hit, SurfacesReadTheFootprintWhenShadowRaysMeetTextures) {
    // A plain wall under a textured mask that casts shadows: shading the wall
    // makes the footprint its shadow rays start from.
    ScenePackage p;
    p.addImage("checker", test::pngBytes(1, 1, {255, 255, 255, 255}));
    p.addMaterial(test::material("plain"));
    Json fence = test::material("fence");
    fence["opacityMode"] = "mask";
    fence["baseMap"] = test::textureRef("checker");
    p.addMaterial(fence);
    p.addMesh("wall", test::quad(2, 2));
    p.addNode("wall-node", "wall", "plain");
    // The package serves both rounds. The fence is added at the start of each and taken off at the
    // end as the last node and the last asset, so nothing may be added after it.
    for (bool casts : {true, false}) {
        p.addMesh("fence", test::quad(1, 1, 4));
        p.addNode("fence-node", "fence", "fence")["castShadow"] = casts;
        Engine engine(p.root(), p.scene);
        engine.build(0.0);
        EXPECT_EQ(engine.view().shadowsReadTextures(), casts);
        TriangleHit wall;
        // The ray starts at z = 1, below the fence at z = 4, and so meets the wall itself.
        ASSERT_TRUE(nearestHit(engine.view(), {0, 0, 1}, {0, 0, -1}, 0.0f, 10.0f, wall));
        EXPECT_EQ(readsFootprint(engine.view(), wall, SurfaceUse::shading), casts);
        EXPECT_FALSE(readsFootprint(engine.view(), wall, SurfaceUse::geometry));
        p.scene["nodes"].erase(p.scene["nodes"].end() - 1);
        p.scene["assets"].erase(p.scene["assets"].end() - 1);
    }
}

TEST(ShadingView, OpaqueCastersTakeOcclusionQueries) {
    struct Case {
        std::string name;
        std::function<void(Json& material, Json& node)> change;
        // False as soon as one instance might let light by or casts no shadow, though the plain
        // wall beside it stays an opaque caster. The material decides, not the texels: a white
        // texture would block fully, yet a mask reading it gives false. An opaque material does
        // not take its opacity from the base map and stays true.
        bool opaqueCasters;
    } cases[] = {
        {"opaque", [](Json&, Json&) {}, true},
        {"double-sided", [](Json& m, Json&) { m["doubleSided"] = true; }, true},
        {"mask of full opacity", [](Json& m, Json&) { m["opacityMode"] = "mask"; }, true},
        {"blend of full opacity", [](Json& m, Json&) { m["opacityMode"] = "blend"; }, true},
        {"blend", [](Json& m, Json&) { m["opacityMode"] = "blend"; m["opacity"] = 0.5; }, false},
        {"mask below the cutoff", [](Json& m, Json&) { m["opacityMode"] = "mask"; m["opacity"] = 0.4; }, false},
        {"mask of a texture", [](Json& m, Json&) { m["opacityMode"] = "mask"; m["baseMap"] = test::textureRef("white"); }, false},
        {"opaque with a base map", [](Json& m, Json&) { m["baseMap"] = test::textureRef("white"); }, true},
        {"normal map", [](Json& m, Json&) { m["normalMap"] = test::textureRef("white"); }, false},
        {"casting no shadow", [](Json&, Json& n) { n["castShadow"] = false; }, false},
        {"blend casting no shadow", [](Json& m, Json& n) { m["opacityMode"] = "blend"; m["opacity"] = 0.5; n["castShadow"] = false; }, false},
    };
    for (const auto& c : cases) {
        ScenePackage p;
        p.addImage("white", test::pngBytes(1, 1, {255, 255, 255, 255}));
        p.addMaterial(test::material("plain"));
        Json m = test::material("other");
        p.addMesh("wall", test::quad(2, 2));
        p.addNode("wall-node", "wall", "plain");
        // A reference into the scene, so the case is applied before another node is added. The
        // material may follow the node that names it, since the engine is made after both.
        Json& node = p.addNode("other-node", "wall", "other", {0, 0, 1});
        c.change(m, node);
        p.addMaterial(m);
        Engine engine(p.root(), p.scene);
        engine.build(0.0);
        EXPECT_EQ(engine.view().opaqueCasters(), c.opaqueCasters) << c.name;
    }
}

TEST(Shadows, OcclusionQueriesAnswerAsTheNearestAcceptedHit) {
    // Single-sided sheets facing either way, a double-sided one, a mirrored
    // ball and a plain one: every ray is blocked exactly when the ray query
    // accepts a surface on it.
    ScenePackage p;
    p.addMaterial(test::material("single"));
    Json both = test::material("both");
    both["doubleSided"] = true;
    p.addMaterial(both);
    p.addMesh("ball", test::sphere(16));
    p.addMesh("toward", test::quad(1, 1));
    p.addMesh("away", reversed(test::quad(1, 1)));
    p.addNode("ball-node", "ball", "single", {-1.5f, 0, 0});
    // A negative scale mirrors the ball and turns its winding around, so the front cannot be told
    // from the transformed winding alone.
    p.addNode("mirrored", "ball", "single", {1.5f, 0, 0}, {-1, 1, 1});
    p.addNode("toward-node", "toward", "single", {0, 1.5f, 1});
    p.addNode("away-node", "away", "single", {0, -1.5f, 1});
    p.addNode("both-node", "away", "both", {0, 0, 2});
    Engine engine(p.root(), p.scene);
    engine.build(0.0);
    ASSERT_TRUE(engine.view().opaqueCasters());
    int blocked = 0, total = 0;
    for (float z : {-4.0f, 4.0f})
        for (float y = -3; y <= 3; y += 0.25f)
            for (float x = -3; x <= 3; x += 0.25f) {
                const glm::vec3 origin(x, y, z);
                // Each target has z = 0 and each origin z = -4 or 4, so the direction never has
                // zero length.
                for (const glm::vec3 towards : {glm::vec3(0, 0, 0), glm::vec3(-x, 0, 0), glm::vec3(1, 2, 0)}) {
                    const glm::vec3 direction = glm::normalize(towards - origin);
                    Surface s;
                    const bool accepted = hit(engine.view(), origin, direction, 0.0f, 20.0f, RayFootprint{}, s);
                    const Occlusion o = shadowOcclusion(engine.view(), origin, direction, 0.0f, 20.0f);
                    EXPECT_EQ(o, accepted ? Occlusion::blocked : Occlusion::clear) << x << " " << y << " " << z;
                    blocked += accepted;
                    ++total;
                }
            }
    // 2 x 25 x 25 origins with 3 targets make 3750 rays. Between 750 and 3000 of them must be
    // blocked, so a query that gave one answer every time could not pass.
    EXPECT_GT(blocked, total / 5);
    EXPECT_LT(blocked, total - total / 5);
}

TEST(Shadows, OcclusionLeavesLongBackFaceStacksToTheLoop) {
    for (int count : {4095, 4096}) {
        ScenePackage p;
        p.addMaterial(test::material("m"));
        p.addMesh("stack", backFaceStack(count));
        p.addNode("stack-node", "stack", "m");
        Engine engine(p.root(), p.scene);
        engine.build(0.0);
        // With nothing behind the stack, 4095 passed faces leave the ray clear. At 4096 the query
        // neither throws nor guesses but returns undecided.
        EXPECT_EQ(shadowOcclusion(engine.view(), {0.3f, -0.2f, 8}, {0, 0, -1}, 0.0f, 100.0f),
                  count == 4095 ? Occlusion::clear : Occlusion::undecided);
    }
}

TEST(Shadows, OcclusionMayAnswerBlockedBeforeALongBackFaceStack) {
    // 4096 back faces before a floor. The query meets candidates in no set
    // order: here it meets the floor before the stack's 4096th face and
    // answers blocked, where the shadow loop fails on the stack.
    ScenePackage p;
    p.addMaterial(test::material("m"));
    p.addMesh("stack", backFaceStack(4096));
    p.addNode("stack-node", "stack", "m");
    p.addMesh("floor", test::quad(2, 2));
    p.addNode("floor-node", "floor", "m", {0.3f, -0.2f, -6});
    Engine engine(p.root(), p.scene);
    engine.build(0.0);
    const glm::vec3 origin(0.3f, -0.2f, 8), direction(0, 0, -1);
    EXPECT_EQ(shadowOcclusion(engine.view(), origin, direction, 0.0f, 100.0f), Occlusion::blocked);
    TriangleHit found;
    expectError([&] { nearestHit(engine.view(), origin, direction, 0.0f, 100.0f, found); }, "TRANSPARENCY_LIMIT",
                "Too many rejected back faces");
    // Past the stack the ray meets the floor's front.
    ASSERT_TRUE(nearestHit(engine.view(), origin, direction, 12.5f, 100.0f, found));
    // The last sheet is at z = -4.095, 12.095 from the origin, so a near bound of 12.5 leaves the
    // whole stack out. The floor at z = -6 is 14 away.
    EXPECT_EQ(found.instance, &engine.evaluated().instances[1]);
    EXPECT_TRUE(found.front);
    EXPECT_NEAR(found.distance, 14.0f, 1e-3f);
}

TEST(Coverage, Modes) {
    struct Case {
        std::string mode;
        double opacity, cutoff;
        unsigned char alpha;
        std::string alphaChannel;
        // Opaque is 1 whatever opacity and alpha say. Mask gives 1 at the cutoff itself and 0
        // below: 0.5 against 0.5 passes, 0.49 does not. Blend multiplies: opacity 1.0 with a base
        // alpha of 51 / 255 gives 0.2.
        float coverage;
    } cases[] = {
        {"opaque", 0.1, 0.5, 0, "", 1.0f},
        {"mask", 0.5, 0.5, 255, "", 1.0f},
        {"mask", 0.49, 0.5, 255, "", 0.0f},
        {"blend", 0.3, 0.5, 255, "", 0.3f},
        {"blend", 1.0, 0.5, 51, "", 0.2f},
        {"blend", 1.0, 0.5, 255, "r", 0.4f},  // the alpha map's red channel, 102 / 255
        {"blend", 1.0, 0.5, 255, "a", 0.6f},  // its alpha, 153 / 255
    };
    for (const auto& c : cases) {
        ScenePackage p;
        p.addImage("base", test::pngBytes(1, 1, {255, 255, 255, c.alpha}));
        // Red and alpha differ, so a lookup in the wrong channel shows.
        p.addImage("mask", test::pngBytes(1, 1, {102, 0, 0, 153}));
        Json m = test::material("m");
        m["opacityMode"] = c.mode;
        m["opacity"] = c.opacity;
        m["alphaCutoff"] = c.cutoff;
        m["baseMap"] = test::textureRef("base");
        if (!c.alphaChannel.empty()) {
            m["alphaMap"] = test::textureRef("mask");
            m["alphaMap"]["channel"] = c.alphaChannel;
        }
        p.addMaterial(m);
        p.addMesh("wall", test::quad(2, 2));
        p.addNode("wall-node", "wall", "m");
        Engine engine(p.root(), p.scene);
        Query q(engine);
        ASSERT_TRUE(q.found);
        EXPECT_NEAR(coverage(engine.view(), q.surface), c.coverage, 1e-6f) << c.mode << " " << c.opacity;
    }
}

TEST(Coverage, TexturesNeedAFootprint) {
    ScenePackage p;
    p.addImage("base", test::pngBytes(1, 1, {255, 255, 255, 255}));
    Json m = test::material("m");
    m["opacityMode"] = "blend";
    m["baseMap"] = test::textureRef("base");
    p.addMaterial(m);
    p.addMesh("wall", test::quad(2, 2));
    p.addNode("wall-node", "wall", "m");
    Engine engine(p.root(), p.scene);
    engine.build(0.0);
    Surface s;
    // A default footprint still gives a hit; only the derivatives stay zero and are marked
    // invalid. The failure comes later, when coverage has to sample the base map.
    ASSERT_TRUE(hit(engine.view(), {0, 0, 8}, {0, 0, -1}, 0.0f, 100.0f, RayFootprint{}, s));
    EXPECT_FALSE(s.footprintValid);
    EXPECT_EQ(s.dUvDx[0], glm::vec2(0.0f));
    expectError([&] { coverage(engine.view(), s); }, "ALPHA_FOOTPRINT_UNAVAILABLE", "No valid texture footprint");
}

TEST(CameraRay, PerspectiveAndOrthographic) {
    const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    Json record = {{"projection", "perspective"}, {"fovYDegrees", 90}, {"orthoHeight", nullptr}, {"near", 0.5}, {"far", 50}};
    Camera c = makeCamera(cameraProjection(record), world, 200, 100);
    // Pixel coordinates run from (0, 0) at the top left to (200, 100), so this is the exact
    // centre. The ray starts at the camera's position, not at the near plane.
    const Ray centre = cameraRay(c, 100, 50);
    EXPECT_EQ(centre.origin, glm::vec3(1, 2, 3));
    EXPECT_NEAR(centre.direction.z, -1.0f, 1e-6f);
    const Ray corner = cameraRay(c, 200, 0);  // right edge, top: (aspect, 1, -1)
    EXPECT_NEAR(corner.direction.x / -corner.direction.z, 2.0f, 1e-5f);
    EXPECT_NEAR(corner.direction.y / -corner.direction.z, 1.0f, 1e-5f);
    RayFootprint f = cameraFootprint(c, 10, 10);
    // tan 45 degrees is 1: a pixel is 2 / 100 = 0.02 wide at distance 1.
    EXPECT_NEAR(f.angularSpread, 2.0f * std::tan(45.0f * 0.017453292f) / 100.0f, 1e-7f);
    EXPECT_EQ(f.orthoSpread, 0.0f);

    record = {{"projection", "orthographic"}, {"fovYDegrees", nullptr}, {"orthoHeight", 4}, {"near", 0.5}, {"far", 50}};
    c = makeCamera(cameraProjection(record), world, 200, 100);
    // Orthographic rays are parallel; the pixel moves the origin instead.
    for (float px : {0.0f, 57.5f, 200.0f}) EXPECT_EQ(cameraRay(c, px, 20).direction, glm::vec3(0, 0, -1));
    // Half the height of 4 is 2, and the aspect of 2 makes half the width 4.
    EXPECT_EQ(cameraRay(c, 200, 0).origin, glm::vec3(1 + 4, 2 + 2, 3));
    f = cameraFootprint(c, 10, 10);
    // A constant 0.04 units per pixel, whatever the distance.
    EXPECT_FLOAT_EQ(f.orthoSpread, 4.0f / 100.0f);
    EXPECT_EQ(f.angularSpread, 0.0f);
}

}  // namespace
}  // namespace vr

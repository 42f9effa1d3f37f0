/*
 * Renders small frames and checks the film: a wall of constant colour must come back unchanged
 * under three filter kinds, and an empty scene must leave zeros. The scene is filled in before the
 * Engine is built from it.
 */
#include "render_scene.h"

#include "core/color.h"
#include "core/json_io.h"
#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vr {
namespace {

using Json = nlohmann::json;
using test::expectError;
using test::renderFrame;
using test::ScenePackage;

// Takes lighting out of the result, so a pixel depends on baseColor alone.
Json unlit(const std::string& id, const Json& srgb) {
    Json m = test::material(id);
    m["family"] = "unlit";
    m["baseColor"] = srgb;
    return m;
}

// A quad filling the frame at z = 0 seen from the camera at z = 8.
void addBackdrop(ScenePackage& package, const Json& material) {
    package.addMaterial(material);
    package.addMesh("wall", test::quad(20, 20));
    package.addNode("wall-node", "wall", material.at("id").get<std::string>());
}

// Channel 3 is alpha, so coverage is compared along with the colour.
void expectPixel(const Rgba& got, const Rgba& want, float tolerance = 1e-5f) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << "channel " << c;
}

TEST(TilePass, ConstantColourForEveryFilterKind) {
    ScenePackage package;
    addBackdrop(package, unlit("red", {0.5, 0.25, 1}));
    Engine engine(package.root(), package.scene);
    // The material is given in sRGB and the film is linear, so the expected value is converted.
    const glm::vec3 linear = color(Json{0.5, 0.25, 1});
    for (const char* kind : {"tent", "gaussian", "mitchell"})
        for (double radius : {0.5, 1.5}) {
            Json job = test::renderJob(package.scene, 20, 12);
            job["quality"]["filter"]["kind"] = kind;
            job["quality"]["filter"]["radius"] = radius;
            // Filter weights must cancel out whatever the samples' positions; a wrong weight total
            // would shift the constant colour.
            job["quality"]["spp"] = 8;
            const auto frame = renderFrame(engine, job, 2);
            for (const Rgba& p : frame.film) expectPixel(p, Rgba(linear, 1.0f), 1e-5f);
        }
}

TEST(TilePass, MissesLeaveTheFilmEmpty) {
    ScenePackage package;
    Engine engine(package.root(), package.scene);
    const auto frame = renderFrame(engine, test::renderJob(package.scene, 17, 9), 2);
    for (const Rgba& p : frame.film) EXPECT_EQ(p, Rgba(0.0f));
}

}  // namespace
}  // namespace vr

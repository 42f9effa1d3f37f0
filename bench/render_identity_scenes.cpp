// Writes the scene packages and jobs that bench/render_identity.sh renders
// with two builds to show that their frames are the same bytes: the render
// benchmark's frame under the standard and the toon model, and small frames
// of what the ray queries treat apart: textures, normal maps, transparency,
// alpha masks, back faces, shadow switches and outlines.
//
//   vr_render_identity_scenes OUTPUT
//
// makes OUTPUT/<name>/package/ and OUTPUT/<name>/job.json for every scene.
#include "render_scene.h"

#include "core/canonical.h"
#include "core/json_io.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>

namespace {

using Json = nlohmann::json;
using namespace vr;
using test::ScenePackage;

// Tangent-space normals of bumps in rows and columns.
std::vector<unsigned char> bumps(int size) {
    std::vector<unsigned char> rgba;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // A bump repeats every 8 texels, so a 32-texel image holds four each way and tiles
            // without a seam. The squares of nx and ny sum to at most 0.72, which leaves nz a real
            // root and the normal at unit length.
            const float nx = 0.6f * std::sin(6.2831853f * x / 8.0f), ny = 0.6f * std::cos(6.2831853f * y / 8.0f);
            const float nz = std::sqrt(std::max(1.0f - nx * nx - ny * ny, 0.0f));
            // Maps -1..1 to 0..255 with rounding: 0 becomes 128 and 0.6 becomes 204.
            auto byte = [](float v) { return static_cast<unsigned char>(std::lround((v * 0.5f + 0.5f) * 255.0f)); };
            rgba.insert(rgba.end(), {byte(nx), byte(ny), byte(nz), 255});
        }
    return rgba;
}

// The sphere with a tangent per vertex along +u.
test::MeshData tangentSphere(int segments) {
    test::MeshData m = test::sphere(segments);
    // `i` steps over position floats, three per vertex, while four tangent floats are added each
    // time, so the tangents stay in vertex order.
    for (std::size_t i = 0; i + 2 < m.positions.size(); i += 3) {
        const float x = m.positions[i], z = m.positions[i + 2];
        const float length = std::sqrt(x * x + z * z);
        // (z, 0, -x) is at right angles to the direction from the y axis, so the tangent runs
        // around the sphere; at (1, 0, 0) it is (0, 0, -1). At the poles the length is 0 and a
        // fixed x tangent avoids dividing by it. The sign in w alternates from vertex to vertex,
        // because `i` goes 0, 3, 6, so both handednesses occur on one mesh.
        m.tangents.insert(m.tangents.end(), {length > 0 ? z / length : 1.0f, 0.0f, length > 0 ? -x / length : 0.0f,
                                             i % 2 ? 1.0f : -1.0f});
    }
    return m;
}

// The functions below fill both members, but the job is complete only after write() has added the
// scene's hash and the thread setting.
struct Scene {
    ScenePackage package;
    Json job;
};

void sphereGrid(Scene& s, const std::string& integrator, double outlineWidth) {
    Json m = test::material("grey");
    m["baseColor"] = {0.7, 0.7, 0.7};
    // With a width of 0 the material gets no outline entry at all, rather than a disabled one.
    if (outlineWidth > 0) m["outline"] = {{"enabled", true}, {"color", {0, 0, 0}}, {"widthPx", outlineWidth}};
    s.package.addMaterial(m);
    test::addSphereGrid(s.package, "grey");
    s.job = test::sphereGridJob(s.package.scene, integrator);
}

// The veiled ball of the tile pass tests, larger, with Mitchell filtering.
void texturedBall(Scene& s, const std::string& integrator) {
    ScenePackage& p = s.package;
    test::addVeiledBall(p);
    s.job = test::renderJob(p.scene, 192, 128);
    s.job["quality"]["integratorVersion"] = integrator;
    // Replaces the whole filter object of the default job, while normalMaps and backFaces change
    // its radius alone and keep the default kind.
    s.job["quality"]["filter"] = {{"version", "gather-uniform-v1"}, {"kind", "mitchell"}, {"radius", 1.5}};
    s.job["quality"]["spp"] = 4;
    s.job["quality"]["lightSamples"] = 2;
}

// Normal-mapped spheres with and without tangents, emissive, metalness and
// roughness maps, a point and a spot light; physically based.
void normalMaps(Scene& s, const std::string& integrator) {
    ScenePackage& p = s.package;
    p.addImage("bumps", test::pngBytes(32, 32, bumps(32)));
    p.addImage("orm", test::pngBytes(8, 8, test::checker(8, 2, {0, 60, 255, 255}, {0, 200, 40, 255})));
    p.addImage("glow", test::pngBytes(4, 4, test::checker(4, 1, {40, 0, 0, 255}, {0, 0, 0, 255})));
    // Both materials have the same settings and maps. One goes on the sphere with stored tangents
    // and the other on the sphere without, so the two halves of the frame differ in where the
    // tangents come from.
    for (const char* id : {"tangents", "derived"}) {
        Json m = test::material(id);
        m["normalMap"] = test::textureRef("bumps");
        m["normalScale"] = 0.8;
        m["emissiveMap"] = test::textureRef("glow");
        m["emissiveLinear"] = {0.5, 0.2, 0.1};
        m["specularStrength"] = 0.4;
        // One image serves as metalness and roughness map, with green and blue changing in
        // opposite directions between its two colours.
        m["pbr"] = {{"metalness", 0.8},
                    {"roughness", 0.7},
                    {"metalnessMap", test::textureRef("orm")},
                    {"roughnessMap", test::textureRef("orm")}};
        p.addMaterial(m);
    }
    p.addMaterial(test::material("floor"));
    p.addMesh("tangent-sphere", tangentSphere(40));
    p.addMesh("sphere", test::sphere(40));
    p.addMesh("floor", test::quad(20, 20, -1.2f));
    p.addNode("left", "tangent-sphere", "tangents", {-1.2f, 0, 0});
    p.addNode("right", "sphere", "derived", {1.2f, 0, 0});
    p.addNode("floor-node", "floor", "floor");
    p.addLight("lamp", "point", {-2, 2, 3})["intensity"] = 20;
    Json& spot = p.addLight("spot", "spot", {2, 1, 4}, test::aboutX(10));
    spot["intensity"] = 30;
    spot["role"] = "key";
    p.scene["ambientColor"] = {0.1, 0.1, 0.15};
    s.job = test::renderJob(p.scene, 160, 96);
    // main() makes this scene for the pbr and for the toon integrator. The materials are the same
    // in both, including their pbr block.
    s.job["quality"]["integratorVersion"] = integrator;
    s.job["quality"]["spp"] = 4;
    s.job["quality"]["filter"]["radius"] = 1;
}

// An alpha-masked fence casting shadows and outlined, a blend pane of an
// alpha map, a zero-coverage sheet, before a gradient wall.
void alphaMasks(Scene& s, const std::string& integrator) {
    ScenePackage& p = s.package;
    // Both colours are white and differ in alpha alone, fully opaque or fully clear, so the fence
    // takes its colour from baseColor and its holes have no intermediate coverage.
    p.addImage("holes", test::pngBytes(16, 16, test::checker(16, 4, {255, 255, 255, 255}, {255, 255, 255, 0})));
    p.addImage("fade", test::pngBytes(4, 4, test::checker(4, 2, {200, 90, 30, 120}, {20, 160, 220, 230})));
    Json fence = test::material("fence");
    fence["opacityMode"] = "mask";
    fence["baseMap"] = test::textureRef("holes");
    fence["baseColor"] = {0.9, 0.5, 0.2};
    // This outline is 1 pixel wide and the wall's is 2, so one frame has to handle two widths and
    // colours.
    fence["outline"] = {{"enabled", true}, {"color", {0, 0, 0.3}}, {"widthPx", 1}};
    p.addMaterial(fence);
    Json pane = test::material("pane");
    pane["opacityMode"] = "blend";
    pane["alphaMap"] = test::textureRef("fade");
    // The green values of the image are 90 and 160 and its alpha values 120 and 230, so reading
    // the wrong channel would change the frame.
    pane["alphaMap"]["channel"] = "g";
    pane["doubleSided"] = true;
    p.addMaterial(pane);
    Json ghost = test::material("ghost");
    ghost["opacityMode"] = "blend";
    // A blended surface that covers nothing: rays still meet the sheet, but it should leave no
    // colour of its own.
    ghost["opacity"] = 0;
    p.addMaterial(ghost);
    Json wall = test::material("wall");
    wall["gradient"] = {{"space", "uv"},
                        {"axis", {1, 1, 0}},
                        {"start", 0.2},
                        {"end", 1.2},
                        {"stops", {{{"position", 0}, {"color", {1, 0.2, 0.2}}}, {{"position", 1}, {"color", {0.2, 0.2, 1}}}}}};
    wall["outline"] = {{"enabled", true}, {"color", {0.2, 0.2, 0.2}}, {"widthPx", 2}};
    p.addMaterial(wall);
    Json post = test::material("post");
    // In object space the gradient moves and stretches with the node, whatever its translation and
    // scale. From -1 to 1 along y, the stops at 0.2 and 0.8 fall at y = -0.6 and y = 0.6.
    post["gradient"] = {{"space", "object"},
                        {"axis", {0, 1, 0}},
                        {"start", -1},
                        {"end", 1},
                        {"stops", {{{"position", 0.2}, {"color", {0, 1, 0}}}, {{"position", 0.8}, {"color", {1, 1, 0}}}}}};
    p.addMaterial(post);
    p.addMesh("fence", test::quad(2.5f, 1.5f, 1.0f));
    p.addMesh("pane", test::quad(1.0f, 1.0f, 2.0f));
    p.addMesh("sheet", test::quad(3.0f, 3.0f, 2.5f));
    p.addMesh("wall", test::quad(20, 20, -1.0f));
    p.addMesh("post", test::sphere(16));
    p.addNode("fence-node", "fence", "fence");
    p.addNode("pane-node", "pane", "pane", {1.5f, 0.5f, 0.0f});
    p.addNode("sheet-node", "sheet", "ghost");
    p.addNode("wall-node", "wall", "wall");
    // The uneven scale makes the ball an ellipsoid, whose normals do not simply follow the scaled
    // positions.
    p.addNode("post-node", "post", "post", {-1.5f, -0.5f, 0.0f}, {0.5f, 1.0f, 0.5f});
    Json& sun = p.addLight("sun", "directional", {0, 0, 5}, test::aboutX(20));
    sun["role"] = "key";
    sun["intensity"] = 2;
    p.scene["ambientColor"] = {0.15, 0.15, 0.15};
    s.job = test::renderJob(p.scene, 160, 120);
    s.job["quality"]["integratorVersion"] = integrator;
    s.job["quality"]["spp"] = 4;
    s.job["quality"]["maxLayers"] = 6;
    s.job["quality"]["filter"] = {{"version", "gather-uniform-v1"}, {"kind", "gaussian"}, {"radius", 1.5}};
}

// Single-sided sheets seen and shadowed from behind, a double-sided one, a
// mirrored instance, an instance casting no shadow and a wall receiving
// none; every material opaque.
void backFaces(Scene& s, const std::string& integrator) {
    ScenePackage& p = s.package;
    Json red = test::material("red");
    red["baseColor"] = {0.9, 0.2, 0.2};
    red["outline"] = {{"enabled", true}, {"color", {0, 0, 0}}, {"widthPx", 1.5}};
    p.addMaterial(red);
    Json both = test::material("both");
    both["baseColor"] = {0.2, 0.9, 0.3};
    both["doubleSided"] = true;
    p.addMaterial(both);
    Json grey = test::material("grey");
    grey["baseColor"] = {0.6, 0.6, 0.6};
    grey["specularStrength"] = 0.5;
    p.addMaterial(grey);
    // The same quad is kept in both windings, so facing away is a property of the mesh and needs
    // no rotated node.
    p.addMesh("away", test::flipped(test::quad(1.0f, 1.0f, 0.0f)));
    p.addMesh("toward", test::quad(1.0f, 1.0f, 0.0f));
    p.addMesh("ball", test::sphere(32));
    p.addMesh("floor", test::quad(20, 20, -2.0f));
    // Lies 0.1 in front of the floor, so the two surfaces do not coincide.
    p.addMesh("panel", test::quad(1.5f, 1.5f, -1.9f));
    p.addNode("hidden-sheet", "away", "red", {-1.5f, 1.0f, 2.0f});  // seen from behind, shadowed from the front
    p.addNode("roof", "toward", "red", {-1.5f, -1.0f, 1.5f});        // seen from the front, shadowed from behind
    // Uses the same flipped mesh as the hidden sheet, but with a double-sided material, so the two
    // treatments of a back face appear in one frame.
    p.addNode("two-sided", "away", "both", {1.5f, 1.0f, 1.5f});
    // One negative factor gives the matrix a negative determinant (-0.8 x 0.8 x 0.8 = -0.512),
    // which reverses the winding of the triangles in world space. The material is single-sided, so
    // a wrong facing test would show here.
    p.addNode("mirrored", "ball", "red", {1.5f, -1.0f, 0.0f}, {-0.8f, 0.8f, 0.8f});
    p.addNode("ball-node", "ball", "grey", {0.0f, 0.0f, 0.5f}, {0.6f, 0.6f, 0.6f})["castShadow"] = false;
    p.addNode("floor-node", "floor", "grey");
    // Shares its x and y with the mirrored ball in front of it, and is the one surface here that
    // refuses shadows; the floor around it still takes them.
    p.addNode("panel-node", "panel", "grey", {1.5f, -1.0f, 0.0f})["receiveShadow"] = false;
    Json& sun = p.addLight("sun", "directional", {0, 0, 6}, test::aboutX(-15));
    sun["role"] = "key";
    sun["intensity"] = 1.5;
    p.addLight("lamp", "point", {1, 2, 4})["intensity"] = 12;
    p.scene["ambientColor"] = {0.1, 0.1, 0.1};
    s.job = test::renderJob(p.scene, 160, 120);
    s.job["quality"]["integratorVersion"] = integrator;
    s.job["quality"]["spp"] = 4;
    s.job["quality"]["filter"]["radius"] = 1;
}

// The sphere grid seen through an orthographic camera, outlined.
void orthographic(Scene& s) {
    ScenePackage& p = s.package;
    Json m = test::material("grey");
    m["outline"] = {{"enabled", true}, {"color", {0, 0, 0}}, {"widthPx", 1}};
    p.addImage("checker", test::pngBytes(8, 8, test::checker(8, 2, {250, 250, 250, 255}, {30, 30, 30, 255})));
    Json wall = test::material("wall");
    wall["baseMap"] = test::textureRef("checker");
    p.addMaterial(m);
    p.addMaterial(wall);
    p.addMesh("ball", test::sphere(48));
    p.addMesh("wall", test::quad(20, 20, -2.0f));
    // Four balls in a rising row: x is -2.25, -0.75, 0.75 and 2.25, and y climbs from 0 to 0.9 in
    // steps of 0.3.
    for (int i = 0; i < 4; ++i) p.addNode("ball-" + std::to_string(i), "ball", "grey", {1.5f * (i - 1.5f), 0.3f * i, 0});
    p.addNode("wall-node", "wall", "wall");
    p.addLight("sun", "directional", {0, 0, 5}, test::aboutX(-30))["role"] = "key";
    // The field of view is nulled because the orthographic camera is sized by its height instead.
    // At 200 x 100 pixels, a height of 5 gives a width of 10. These edits come before the job is
    // made from the scene.
    p.camera()["projection"] = "orthographic";
    p.camera()["fovYDegrees"] = nullptr;
    p.camera()["orthoHeight"] = 5;
    s.job = test::renderJob(p.scene, 200, 100);
    s.job["quality"]["integratorVersion"] = "toon-direct-v1.2";
    s.job["quality"]["spp"] = 4;
}

void write(const std::filesystem::path& directory, Scene& s) {
    std::filesystem::create_directories(directory);
    // Copies the files the package has on disk. Existing files are not overwritten but raise an
    // error, so a scene's directory must not hold an earlier package.
    std::filesystem::copy(s.package.root(), directory / "package", std::filesystem::copy_options::recursive);
    // Written after the copy because the scene functions change the scene in memory, and this puts
    // its final state into the package.
    atomicWrite(directory / "package" / "scene.json", jcs(s.package.scene));
    // The hash must be taken from the finished scene, the same value that was just written; a
    // later change to the scene would leave the job naming another one.
    s.job["sceneHash"] = hash(s.package.scene);
    s.job["threads"] = 0;
    atomicWrite(directory / "job.json", jcs(s.job));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: vr_render_identity_scenes OUTPUT\n";
        return 2;
    }
    const std::filesystem::path output = argv[1];
    // The name becomes the output directory, so it must be unique: a second scene of the same name
    // would run into the first one's files. Most builders appear twice, with different
    // integrators, to send the same geometry through different shading.
    const std::vector<std::pair<std::string, std::function<void(Scene&)>>> scenes = {
        {"sphere-grid-standard", [](Scene& s) { sphereGrid(s, "standard-direct-v1", 0); }},
        {"sphere-grid-toon-outline-2", [](Scene& s) { sphereGrid(s, "toon-direct-v1.2", 2); }},
        {"textured-toon", [](Scene& s) { texturedBall(s, "toon-direct-v1.2"); }},
        {"textured-standard", [](Scene& s) { texturedBall(s, "standard-direct-v1"); }},
        {"normal-maps-pbr", [](Scene& s) { normalMaps(s, "pbr-direct-v1"); }},
        {"normal-maps-toon", [](Scene& s) { normalMaps(s, "toon-direct-v1.2"); }},
        {"alpha-masks-toon", [](Scene& s) { alphaMasks(s, "toon-direct-v1.2"); }},
        {"alpha-masks-standard", [](Scene& s) { alphaMasks(s, "standard-direct-v1"); }},
        {"back-faces-toon", [](Scene& s) { backFaces(s, "toon-direct-v1.2"); }},
        {"back-faces-pbr", [](Scene& s) { backFaces(s, "pbr-direct-v1"); }},
        {"orthographic-toon", orthographic},
    };
    for (const auto& [name, make] : scenes) {
        // A new Scene for each entry keeps materials, meshes and job settings from carrying over
        // to the next.
        Scene s;
        make(s);
        write(output / name, s);
        // Printed once the package and the job are both written; an exception before that ends the
        // program without the name.
        std::cout << name << "\n";
    }
    return 0;
}

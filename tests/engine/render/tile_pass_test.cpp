/*
 * Renders small frames through the engine and checks the film, the progress reports, the live
 * preview files and the errors. Frames are cut into tiles of 16 pixels; with an enabled outline
 * under the toon integrator a contour pass runs before the tiles and marks edges in a grid of two
 * cells per pixel each way. Tests fill a ScenePackage first, make an Engine from it and call
 * renderFrame with a job, a thread count and optionally a preview directory and stop flags. Some
 * of the last tests call the contour functions directly, and results at several thread counts are
 * held against a single-threaded one.
 */
#include "render_scene.h"

#include "core/canonical.h"
#include "core/color.h"
#include "engine/render/display_image.h"
#include "core/json_io.h"
#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace vr {
namespace {

using Json = nlohmann::json;
using test::expectError;
using test::renderFrame;
using test::ScenePackage;

// An unlit material shows its base colour without any light in the scene, so the expected pixel is
// the decoded colour.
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

void expectPixel(const Rgba& got, const Rgba& want, float tolerance = 1e-5f) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << "channel " << c;
}

TEST(TilePass, ConstantColourForEveryFilterKind) {
    ScenePackage package;
    addBackdrop(package, unlit("red", {0.5, 0.25, 1}));
    Engine engine(package.root(), package.scene);
    const glm::vec3 linear = color(Json{0.5, 0.25, 1});
    // Whatever the weights, Mitchell's negative ones included, they must be normalised to sum to
    // 1, or a constant colour would change. The frame of 20 x 12 spans two tiles, so radius 1.5
    // also gathers across a tile edge.
    for (const char* kind : {"tent", "gaussian", "mitchell"})
        for (double radius : {0.5, 1.5}) {
            Json job = test::renderJob(package.scene, 20, 12);
            job["quality"]["filter"]["kind"] = kind;
            job["quality"]["filter"]["radius"] = radius;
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



// A flat quad of `halfPixels` pixels each way around the frame centre at
// z = 0, for the 64 x 64 test camera.
test::MeshData pixelQuad(float halfPixels, float z = 0.0f) {
    // Size of a pixel at z = 0: the camera stands 8 away with a 45 degree field, so 16 * 0.4142 /
    // 64 = 0.1036 units. At another z the quad covers a different number of pixels.
    const float pixel = 2.0f * 8.0f * std::tan(22.5f * 0.017453292f) / 64.0f;
    return test::quad(halfPixels * pixel, halfPixels * pixel, z);
}

TEST(TilePass, BlendLayersCompositeFrontToBack) {
    ScenePackage package;
    addBackdrop(package, unlit("blue", {0, 0, 1}));
    Json veil = unlit("red", {1, 0, 0});
    veil["opacityMode"] = "blend";
    veil["opacity"] = 0.25;
    package.addMaterial(veil);
    package.addMesh("veil", test::quad(20, 20, 2));
    package.addNode("veil-node", "veil", "red");
    Engine engine(package.root(), package.scene);
    const auto frame = renderFrame(engine, test::renderJob(package.scene, 8, 8), 2);
    // The veil gives 0.25 of red and lets 0.75 of the blue wall through; the opaque wall closes
    // alpha at 1.
    for (const Rgba& p : frame.film) expectPixel(p, {0.25f, 0.0f, 0.75f, 1.0f});
}

// With maxLayers 1 a half-opaque veil uses up the layer and the wall behind it is one too many.
// Without a wall nothing follows the veil, and a veil of opacity 0 takes no layer, so those two
// cases pass.
TEST(TilePass, LayerLimits) {
    struct Case {
        double veilOpacity;
        bool backdrop;
        bool fails;
    } cases[] = {{0.5, true, true}, {0.5, false, false}, {0.0, true, false}};
    for (const auto& c : cases) {
        ScenePackage package;
        if (c.backdrop) addBackdrop(package, unlit("blue", {0, 0, 1}));
        Json veil = unlit("veil", {1, 0, 0});
        veil["opacityMode"] = "blend";
        veil["opacity"] = c.veilOpacity;
        package.addMaterial(veil);
        package.addMesh("veil", test::quad(20, 20, 2));
        package.addNode("veil-node", "veil", "veil");
        Engine engine(package.root(), package.scene);
        Json job = test::renderJob(package.scene, 4, 4);
        job["quality"]["maxLayers"] = 1;
        if (c.fails)
            expectError([&] { renderFrame(engine, job, 1); }, "TRANSPARENCY_LIMIT", "Camera layers exceeded");
        else
            EXPECT_NO_THROW(renderFrame(engine, job, 1));
    }
}

// 4096 sheets of zero coverage in front of the camera.
void addSheets(ScenePackage& package) {
    test::MeshData sheets;
    for (int i = 0; i < 4096; ++i) {
        // The sheets recede from z = 0 to -2.0475 in one mesh, so a single node holds the whole
        // stack.
        const test::MeshData q = test::quad(20, 20, -0.0005f * i);
        const auto base = static_cast<std::uint32_t>(sheets.positions.size() / 3);
        sheets.positions.insert(sheets.positions.end(), q.positions.begin(), q.positions.end());
        for (auto index : q.indices) sheets.indices.push_back(base + index);
    }
    Json ghost = unlit("ghost", {1, 1, 1});
    ghost["opacityMode"] = "mask";
    // Mask mode makes coverage all or nothing, and 0.2 falls on the side of nothing.
    ghost["opacity"] = 0.2;
    package.addMaterial(ghost);
    package.addMesh("sheets", sheets);
    package.addNode("sheets-node", "sheets", "ghost");
}

TEST(TilePass, ZeroCoverageStackEndsInItsLimit) {
    ScenePackage package;
    addSheets(package);
    Engine engine(package.root(), package.scene);
    expectError([&] { renderFrame(engine, test::renderJob(package.scene, 1, 1), 1); }, "TRANSPARENCY_LIMIT",
                "Too many transparent surfaces");
}

TEST(Contours, ZeroCoverageStackEndsInItsLimit) {
    ScenePackage package;
    addSheets(package);
    Json outlined = unlit("outlined", {1, 1, 1});
    // The backdrop brings in an enabled outline, which the contour pass needs besides the toon
    // integrator.
    outlined["outline"]["enabled"] = true;
    addBackdrop(package, outlined);
    Engine engine(package.root(), package.scene);
    Json job = test::renderJob(package.scene, 1, 1);
    job["quality"]["integratorVersion"] = "toon-direct-v1.2";
    Control control;
    control.cancel = true;  // no tile runs: the contour pass meets the stack first
    expectError([&] { renderFrame(engine, job, 1, {}, &control); }, "TRANSPARENCY_LIMIT", "Too many transparent surfaces");
}

TEST(TilePass, OversizedEmissionIsNonfiniteFilm) {
    ScenePackage package;
    Json hot = unlit("hot", {1, 1, 1});
    // 1e300 becomes infinity as a float and reaches the film unclamped, where it must be reported
    // as an error.
    hot["emissiveLinear"] = {1e300, 0, 0};
    addBackdrop(package, hot);
    Engine engine(package.root(), package.scene);
    expectError([&] { renderFrame(engine, test::renderJob(package.scene, 2, 2), 1); }, "FRAME_NONFINITE", "Nonfinite film");
}

// One row of 16-pixel tiles: 39 of them report one by one, 40 report every second one, as a step
// of total / 20 in whole numbers gives (39 / 20 = 1, 40 / 20 = 2). Three threads may finish tiles
// in varying order, yet the counts must rise in sequence.
TEST(TilePass, ProgressPoints) {
    struct Case {
        int width;
        std::vector<int> completed;
    } cases[] = {{39 * 16, {}}, {40 * 16, {}}};
    for (int i = 1; i <= 39; ++i) cases[0].completed.push_back(i);
    for (int i = 2; i <= 40; i += 2) cases[1].completed.push_back(i);
    for (const auto& c : cases) {
        ScenePackage package;
        Engine engine(package.root(), package.scene);
        const auto frame = renderFrame(engine, test::renderJob(package.scene, c.width, 16), 3);
        std::vector<int> completed;
        for (const Json& p : frame.progress) {
            EXPECT_EQ(p["stage"], "rendering");
            EXPECT_EQ(p["total"], c.width / 16);
            completed.push_back(p["completed"].get<int>());
        }
        EXPECT_EQ(completed, c.completed);
    }
}

TEST(TilePass, LivePreviewFiles) {
    ScenePackage package;
    addBackdrop(package, unlit("grey", {0.5, 0.5, 0.5}));
    Engine engine(package.root(), package.scene);
    test::TempDir output;
    // 40 x 20 pixels make 3 x 2 tiles. The last one starts at (32, 16) and is clipped to 8 x 4,
    // which is the region the final live.json names.
    const Json job = test::renderJob(package.scene, 40, 20);
    const auto frame = renderFrame(engine, job, 1, output.path());
    const std::string png = read(output / "live.png");
    // The last preview must show the complete frame, byte for byte what encoding the final film
    // gives.
    EXPECT_EQ(png, encodeDisplayImage(frame.film, 40, 20, displaySettings(job)));
    const Json live = load(output / "live.json");
    // The file has to be in canonical form: parsing and re-serialising it changes no byte.
    EXPECT_EQ(read(output / "live.json"), jcs(live));
    const Json expected = {{"jobId", job["jobId"]},
                           {"outputIndex", 0},
                           {"width", 40},
                           {"height", 20},
                           {"regions", {{{"x", 32}, {"y", 16}, {"width", 8}, {"height", 4}}}},
                           {"completedTiles", 6},
                           {"totalTiles", 6},
                           {"sha256", sha(png)},
                           {"byteLength", png.size()}};
    EXPECT_EQ(live, expected);
}

TEST(TilePass, NoLivePreviewForLargeFrames) {
    ScenePackage package;
    Engine engine(package.root(), package.scene);
    test::TempDir output;
    // 2049 x 2048 is 4196352 pixels, one column more than a square of 2048.
    renderFrame(engine, test::renderJob(package.scene, 2049, 2048), 8, output.path());
    EXPECT_FALSE(std::filesystem::exists(output / "live.png"));
    EXPECT_FALSE(std::filesystem::exists(output / "live.json"));
}

TEST(TilePass, FailedLiveWriteFailsTheRender) {
    ScenePackage package;
    Engine engine(package.root(), package.scene);
    test::TempDir dir;
    test::writeFile(dir / "blocked", "a file where the output directory should be");
    // A directory cannot be made where a file stands, and the failed write has to reach the caller
    // instead of being lost in a worker.
    EXPECT_ANY_THROW(renderFrame(engine, test::renderJob(package.scene, 16, 16), 1, dir / "blocked"));
}

TEST(TilePass, StopFlagsSkipTiles) {
    ScenePackage package;
    addBackdrop(package, unlit("grey", {0.5, 0.5, 0.5}));
    Engine engine(package.root(), package.scene);
    for (bool cancel : {false, true}) {
        Control control;
        (cancel ? control.cancel : control.pause).store(true);
        // The flag is set before the start, so no tile runs: the call returns normally, with an
        // untouched film and no progress.
        const auto frame = renderFrame(engine, test::renderJob(package.scene, 32, 32), 2, {}, &control);
        EXPECT_TRUE(frame.progress.empty());
        for (const Rgba& p : frame.film) EXPECT_EQ(p, Rgba(0.0f));
    }
}

// Outlined scenes under the toon model: a 32-pixel quad (pixels 16 to 47)
// centred in a 64 x 64 frame.
struct OutlineScene {
    ScenePackage package;
    Json job;

    explicit OutlineScene(double widthPx) {
        Json front = unlit("front", {1, 1, 1});
        front["outline"] = {{"enabled", true}, {"color", {1, 0, 0}}, {"widthPx", widthPx}};
        package.addMaterial(front);
        package.addMesh("square", pixelQuad(16));
        package.addNode("square-node", "square", "front");
    }
    test::FrameRender render(int threads = 2) {
        // Tests add to the scene after construction, so the job is made from it here.
        job = test::renderJob(package.scene, 64, 64);
        job["quality"]["integratorVersion"] = "toon-direct-v1.2";
        Engine engine(package.root(), package.scene);
        return renderFrame(engine, job, threads);
    }
};

const Rgba& at(const test::FrameRender& frame, int x, int y) {
    // Rows of 64 pixels, so this fits the frames of OutlineScene: (16, 32) is element 2064.
    return frame.film[static_cast<std::size_t>(y) * 64 + x];
}

// The square covers columns and rows 16 to 47. Its outline of 1 pixel is drawn inward: column 16
// is red while 15, just outside, stays empty, alpha included.
TEST(Contours, SilhouetteOnTheObjectsOwnSide) {
    OutlineScene scene(1);
    const auto frame = scene.render();
    expectPixel(at(frame, 16, 32), {1, 0, 0, 1});  // edge column: outline colour
    expectPixel(at(frame, 47, 32), {1, 0, 0, 1});
    expectPixel(at(frame, 32, 16), {1, 0, 0, 1});
    expectPixel(at(frame, 19, 32), {1, 1, 1, 1});  // inside
    expectPixel(at(frame, 15, 32), {0, 0, 0, 0});  // background stays empty
    expectPixel(at(frame, 32, 48), {0, 0, 0, 0});
}

TEST(Contours, NoSpillOntoTheObjectBehind) {
    OutlineScene scene(2);
    Json back = unlit("back", {0, 0, 1});
    scene.package.addMaterial(back);
    scene.package.addMesh("wall", test::quad(20, 20, -0.5f));
    scene.package.addNode("wall-node", "wall", "back");
    const auto frame = scene.render();
    // Width 2 colours two columns inside the left edge, 16 and 17; 14 and 15 belong to the wall
    // behind and keep its blue.
    for (int x : {16, 17, 47}) expectPixel(at(frame, x, 32), {1, 0, 0, 1});
    for (int x : {5, 14, 15, 48, 50}) expectPixel(at(frame, x, 32), {0, 0, 1, 1});
    expectPixel(at(frame, 24, 32), {1, 1, 1, 1});
}

TEST(Contours, ZeroWidthOutlineMarksNothing) {
    // Another material turns outlines on; the zero-width one stays unmarked.
    OutlineScene scene(0);
    Json other = unlit("other", {0, 1, 0});
    other["outline"] = {{"enabled", true}, {"color", {0, 0, 0}}, {"widthPx", 2}};
    scene.package.addMaterial(other);
    scene.package.addMesh("corner", test::quad(0.1f, 0.1f, 0));
    // 3.2 units are about 31 pixels, which puts this quad in the first three columns, clear of the
    // square at 16 to 47.
    scene.package.addNode("corner-node", "corner", "other", {-3.2f, -3.2f, 0});
    const auto frame = scene.render();
    for (int x : {16, 17, 30, 47}) expectPixel(at(frame, x, 32), {1, 1, 1, 1});
}

TEST(Contours, CellsFailOnTheNormalMapsTheyMeet) {
    // Before any tile runs, the contour pass meets a normal-mapped wall whose
    // mesh lacks the map's texture set.
    ScenePackage package;
    package.addImage("flat", test::pngBytes(1, 1, {128, 128, 255, 255}));
    Json bumpy = unlit("bumpy", {1, 1, 1});
    bumpy["normalMap"] = test::textureRef("flat");
    bumpy["outline"]["enabled"] = true;
    package.addMaterial(bumpy);
    test::MeshData wall = test::quad(20, 20);
    wall.uv0.clear();
    package.addMesh("wall", wall);
    package.addNode("wall-node", "wall", "bumpy");
    Engine engine(package.root(), package.scene);
    Json job = test::renderJob(package.scene, 4, 4);
    job["quality"]["integratorVersion"] = "toon-direct-v1.2";
    Control control;
    // With the tiles cancelled, the error can come from the contour pass alone.
    control.cancel = true;
    expectError([&] { renderFrame(engine, job, 1, {}, &control); }, "TEXTURE_UV_SET_MISSING", "Tangent UV set missing");
}

// A ball and a sheet before it, outlined, across the first two bands of a
// 96 x 300 frame.
struct BandScene {
    // Declared before engine, so it is destroyed after it; the engine is made from its root and
    // scene.
    ScenePackage package;
    std::unique_ptr<Engine> engine;
    Camera camera;

    BandScene() {
        Json ball = unlit("ball", {1, 1, 1});
        ball["outline"] = {{"enabled", true}, {"color", {1, 0, 0}}, {"widthPx", 1.5}};
        package.addMaterial(ball);
        package.addMesh("ball", test::sphere(24));
        package.addMesh("sheet", test::quad(0.5f, 0.2f, 1.2f));
        package.addNode("ball-node", "ball", "ball");
        package.addNode("sheet-node", "sheet", "ball", {0.3f, 0.5f, 0});
        engine = std::make_unique<Engine>(package.root(), package.scene);
        engine->build(0.0);
        camera = makeCamera(cameraProjection(package.camera()), engine->evaluated().worldMatrices.at("camera-node"), 96, 300);
    }
    ContourGrid fill(int rowStart, int rowEnd, tbb::task_arena& arena, const ContourGrid* shared = nullptr) {
        ContourGrid grid;
        // 1.5 is the outline width of the ball material, and 96 the width the camera was made for.
        shapeContourGrid(grid, 96, rowStart, rowEnd, 1.5f, 1.0f);
        contourPass(engine->view(), camera, grid, arena, shared);
        return grid;
    }
};

// Cell by cell, the floats bit for bit.
bool sameCells(const ContourGrid& a, const ContourGrid& b) {
    // Equal dimensions come first: the loop below indexes b by the size of a.
    if (a.width != b.width || a.height != b.height) return false;
    for (std::size_t i = 0; i < a.cells.size(); ++i) {
        const ContourCell &p = a.cells[i], &q = b.cells[i];
        // memcmp tells 0.0 from -0.0, which == would call equal, and finds NaNs of the same bits
        // equal.
        if (p.instance != q.instance || p.edge != q.edge || std::memcmp(&p.normal, &q.normal, sizeof p.normal) != 0 ||
            std::memcmp(&p.depth, &q.depth, sizeof p.depth) != 0)
            return false;
    }
    return true;
}

TEST(Contours, BandsShareTheRowsTheyOverlap) {
    BandScene scene;
    tbb::task_arena arena(2);
    const ContourGrid above = scene.fill(0, 128, arena);
    const ContourGrid shared = sharedRows(above, 128);
    // Both bands reach margin pixels past row 128, so they overlap in 2 * margin pixel rows, which
    // at two cells per pixel are 4 * margin cell rows.
    EXPECT_EQ(shared.height, 4 * above.margin);
    EXPECT_EQ(shared.rowStart, 128);
    const ContourGrid traced = scene.fill(128, 256, arena);
    const ContourGrid reused = scene.fill(128, 256, arena, &shared);
    EXPECT_TRUE(sameCells(traced, reused));
    // An overlap of empty cells would compare equal without showing anything, so some cells must
    // hold a surface.
    int covered = 0;
    for (const ContourCell& cell : shared.cells) covered += cell.instance != nullptr;
    EXPECT_GT(covered, 0);
    // Rows of another band start are traced, not copied.
    const ContourGrid lower = scene.fill(136, 256, arena, &shared);
    EXPECT_TRUE(sameCells(lower, scene.fill(136, 256, arena)));
}

TEST(Contours, EdgeMarkingIsTheSameAtAnyThreadCount) {
    BandScene scene;
    tbb::task_arena one(1), many(8);
    const ContourGrid grid = scene.fill(128, 256, one);
    const std::vector<EdgeCell> reference = markEdges(grid, scene.camera.near, one);
    const std::vector<EdgeCell> parallel = markEdges(grid, scene.camera.near, many);
    ASSERT_GT(reference.size(), 50u);
    ASSERT_EQ(parallel.size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        EXPECT_EQ(parallel[i].x, reference[i].x);
        EXPECT_EQ(parallel[i].y, reference[i].y);
    }
    // Strictly rising by row, then by column: the order is fixed and no cell appears twice.
    for (std::size_t i = 1; i < reference.size(); ++i)
        EXPECT_TRUE(reference[i - 1].y < reference[i].y ||
                    (reference[i - 1].y == reference[i].y && reference[i - 1].x < reference[i].x));
}

TEST(Contours, GridBudget) {
    ContourGrid grid;
    EXPECT_NO_THROW(shapeContourGrid(grid, 1920, 0, 128, 1.5f, 1.5f));
    shapeContourGrid(grid, 1920, 128, 256, 1.0f, 1.0f);
    EXPECT_EQ(grid.margin, 3);
    // Two cells per pixel with the margin on both sides: 2 * (1920 + 2 * 3) = 3852 wide and 2 *
    // (128 + 2 * 3) = 268 high.
    EXPECT_EQ(grid.width, 3852);
    EXPECT_EQ(grid.height, 268);
    EXPECT_EQ(grid.cells.size(), 3852u * 268u);
    // Even without its margin this grid would have 32768 * 32768 cells, over a billion.
    expectError([&] { shapeContourGrid(grid, 16384, 0, 16384, 16.0f, 8.0f); }, "IMPORT_LIMIT_EXCEEDED",
                "Contour grid exceeds budget");
    // An infinite width must be refused before it is turned into an integer margin, a conversion
    // C++ leaves undefined.
    expectError([&] { shapeContourGrid(grid, 64, 0, 64, std::numeric_limits<float>::infinity(), 1.0f); },
                "IMPORT_LIMIT_EXCEEDED", "Contour grid exceeds budget");
}

// Textures, a blend layer, a shadow-casting rectangle light, Mitchell
// filtering and outlines, rendered at several thread counts.
TEST(TilePass, FilmIsTheSameAtAnyThreadCount) {
    ScenePackage package;
    test::addVeiledBall(package);
    Json job = test::renderJob(package.scene, 96, 64);
    job["quality"]["integratorVersion"] = "toon-direct-v1.2";
    job["quality"]["filter"] = {{"version", "gather-uniform-v1"}, {"kind", "mitchell"}, {"radius", 1.5}};
    job["quality"]["spp"] = 4;
    job["quality"]["lightSamples"] = 2;
    Engine engine(package.root(), package.scene);

    // hardware_concurrency may return 0 when the count is unknown.
    const int all = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const auto reference = renderFrame(engine, job, 1);
    const std::string referencePng = encodeDisplayImage(reference.film, 96, 64, displaySettings(job));
    bool outlined = false;
    // Looks for the outline's colour in the film, so that the comparison is known to include
    // contours.
    for (const Rgba& p : reference.film) outlined |= std::fabs(p.r - color(Json{0.1, 0.1, 0.1}).r) < 1e-6f;
    EXPECT_TRUE(outlined);
    for (int threads : {4, 8, all}) {
        const auto frame = renderFrame(engine, job, threads);
        ASSERT_EQ(frame.film.size(), reference.film.size());
        // Float sums depend on their order, so equal bits require that samples are added up in an
        // order no thread count changes.
        EXPECT_EQ(std::memcmp(frame.film.data(), reference.film.data(), frame.film.size() * sizeof(Rgba)), 0) << threads;
        EXPECT_EQ(encodeDisplayImage(frame.film, 96, 64, displaySettings(job)), referencePng) << threads;
        EXPECT_EQ(frame.progress.size(), reference.progress.size());
    }
}

}  // namespace
}  // namespace vr

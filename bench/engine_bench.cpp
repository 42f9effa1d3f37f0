// Engine loading and scene builds against the work they cannot avoid.
//
// meshLoad: an Engine with one native grid mesh against verifying, parsing
// and schema-checking the same payload plus bare Embree builds of its
// triangles (ratio = engine / baseline). commitMesh: seconds per million
// triangles. sceneBuild: builds of 1,000 moving nodes placing one 100k-
// triangle mesh against one 640×360 primary-ray pass over the built scene
// (ratio = build / pass). nineMeshes: nine distinct 500k-triangle spheres
// with normals and uv0 loaded and placed once, as native mesh payloads
// against the same meshes as GLB files, whose meshes the first evaluation
// makes (ratio = native / glb).
#include "core/json_io.h"
#include "core/package_path.h"
#include "core/schema.h"
#include "engine/render/render.h"
#include "engine_package.h"
#include "render_scene.h"
#include "support/glb_builder.h"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range2d.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Wall time, so work that runs on several threads counts by how long it takes and not by the sum
// of their CPU time.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Zero or less asks for all hardware threads, which is what the benchmark argument 0 stands for.
std::size_t threadCount(std::int64_t requested) {
    return requested > 0 ? static_cast<std::size_t>(requested) : std::thread::hardware_concurrency();
}

// Cells along one side of a square grid with two triangles per cell, rounded to the nearest whole
// number. The real count is therefore only close to the request: 100,000 gives 224 cells and
// 100,352 triangles, 1,000,000 gives 707 cells and 999,698 triangles.
std::size_t cellsFor(std::size_t triangles) {
    return static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(triangles) / 2)));
}

// A package holding one grid mesh asset "mesh".
struct GridPackage {
    GridPackage(std::size_t triangles, std::size_t groups) {
        package.addAsset("mesh", "mesh", "mesh.json", vr::test::gridPayload(cellsFor(triangles), groups).dump());
    }
    vr::test::Package package;
};

// What any load of the payload costs: its verified bytes parsed and
// checked, and each group's triangles built by Embree over shared vertices.
std::vector<vr::EmbreeScene> baselineLoad(const vr::test::Package& package, RTCDevice device) {
    // Starts from the asset's file, as the Engine must, so that reading and verifying are part of
    // the baseline too.
    const vr::Bytes bytes = vr::verifyAsset(package.root(), package.scene["assets"][0]);
    const Json payload = vr::parse(bytes);
    vr::validate("GeometryPayload", payload);

    const Json& p = payload["positions"];
    std::vector<float> positions(p.size() + 1);  // Embree reads the last vertex as 16 bytes
    for (std::size_t i = 0; i < p.size(); ++i) positions[i] = p[i].get<float>();
    const Json& list = payload["indices"];
    std::vector<std::uint32_t> indices(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) indices[i] = list[i].get<std::uint32_t>();

    std::vector<vr::EmbreeScene> scenes;
    for (const Json& group : payload["groups"]) {
        vr::EmbreeScene scene = vr::newEmbreeScene(device);
        vr::EmbreeGeometry geometry = vr::newEmbreeGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(geometry.get(), RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, positions.data(), 0,
                                   12, p.size() / 3);
        // Group ranges count indices, while Embree wants a byte offset and a number of triangles.
        // A group with start 300 and count 600 begins at byte 1200 and has 200 triangles. All
        // groups use the one vertex buffer, so their indices refer to the whole mesh.
        rtcSetSharedGeometryBuffer(geometry.get(), RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, indices.data(),
                                   4 * group["start"].get<std::size_t>(), 12, group["count"].get<std::size_t>() / 3);
        // The order matters: a geometry has to be committed before the scene that contains it, and
        // the hierarchy is built by the scene's commit. The attached scene keeps its own
        // reference, so the local handle may go at the end of the loop body.
        rtcCommitGeometry(geometry.get());
        rtcAttachGeometry(scene.get(), geometry.get());
        rtcCommitScene(scene.get());
        scenes.push_back(std::move(scene));
    }
    // Embree shares the vertex and index arrays and does not copy them, and they live only as long
    // as this call. The scenes are returned so that their release falls outside the timed part;
    // meshLoad does nothing but clear them.
    return scenes;
}

// Times baseline and Engine one after the other in each iteration, so that both meet a similar
// machine load. Each result is released after its clock has been read and before the next one
// starts, which keeps teardown out of both times and the two copies from being in memory together.
void meshLoad(benchmark::State& state) {
    const GridPackage grid(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    // Made once outside the loop, so the baseline does not include the cost of creating a device.
    const vr::EmbreeDevice device = vr::newEmbreeDevice();
    double engineSeconds = 0, baselineSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto scenes = baselineLoad(grid.package, device.get());
        const double baseline = secondsSince(start);
        scenes.clear();

        start = Clock::now();
        auto engine = std::make_unique<vr::Engine>(grid.package.root(), grid.package.scene);
        const double seconds = secondsSince(start);
        engine.reset();

        baselineSeconds += baseline;
        engineSeconds += seconds;
        // Only the Engine's time drives the iteration count; the baseline appears just in the
        // counters.
        state.SetIterationTime(seconds);
    }
    state.counters["baseline_ms"] = 1e3 * baselineSeconds / static_cast<double>(state.iterations());
    state.counters["ratio"] = engineSeconds / baselineSeconds;
}
BENCHMARK(meshLoad)
    ->ArgNames({"triangles", "groups"})
    ->Args({100'000, 1})
    ->Args({100'000, 1000})
    ->Args({1'000'000, 1})
    ->Args({1'000'000, 1000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

void commitMesh(benchmark::State& state) {
    // The limit holds as long as this object lives, so it is declared first and covers the loading
    // of the assets as well as the loop.
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threadCount(state.range(0)));
    const GridPackage grid(1'000'000, 1);
    vr::Assets assets(grid.package.root(), grid.package.scene);
    // The package has a single group, so element 0 is the whole mesh.
    const std::shared_ptr<vr::Mesh> mesh = assets.nativeMeshes().at("mesh")[0];
    for (auto _ : state) {
        // Drops the scene built by the previous iteration, so that each commit starts without one.
        // The loop is timed as a whole, so this release counts in the result.
        mesh->meshScene.reset();
        assets.commitMesh(mesh);
    }
    // The rate flag multiplies the value by the iterations and divides by the time; the invert
    // flag turns that into seconds per million triangles. For one million triangles, 20 iterations
    // in 4 s give 4 / (20 × 1) = 0.2.
    state.counters["s_per_Mtri"] =
        benchmark::Counter(static_cast<double>(mesh->triangles.size()) / 1e6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(commitMesh)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// `mesh` as the one indexed primitive of glTF node 0.
std::string glbOf(const vr::test::MeshData& mesh) {
    vr::test::GlbBuilder b;
    const Json attributes = {{"POSITION", b.addFloats(mesh.positions, "VEC3")},
                             {"NORMAL", b.addFloats(mesh.normals, "VEC3")},
                             {"TEXCOORD_0", b.addFloats(mesh.uv0, "VEC2")}};
    b.addMeshNode(attributes, b.addIndices32(mesh.indices));
    return b.glb();
}

// The same nine meshes in two packages, one as native payloads and one as GLB files, so that the
// two loads differ in format alone.
struct NineMeshes {
    NineMeshes() {
        for (int m = 0; m < 9; ++m) {
            vr::test::MeshData mesh = vr::test::sphere(500);
            // Moves each sphere along x by 2.2 times its number, up to 17.6 for the last. This
            // makes the vertex data of every mesh distinct, so no two assets have the same
            // content.
            for (std::size_t i = 0; i < mesh.positions.size(); i += 3) mesh.positions[i] += 2.2f * float(m);
            const std::string id = "sphere" + std::to_string(m);
            native.addAsset(id, "mesh", "meshes/" + id + ".json", vr::test::meshPayload(mesh).dump());
            native.addMeshNode(id, id);
            glb.addAsset(id, "glb", "models/" + id + ".glb", glbOf(mesh));
            // The path picks the node that glbOf() writes; it has to change if the builder there
            // adds another node first.
            glb.addMeshNode(id, id, "/nodes/0");
        }
    }
    vr::test::Package native, glb;
};

// Seconds to build the package's Engine and evaluate it once.
double loadAndPlace(const vr::test::Package& package) {
    const auto start = Clock::now();
    auto engine = std::make_unique<vr::Engine>(package.root(), package.scene);
    // Part of the measured time because GLB meshes are made only at the first evaluation; timing
    // the constructor alone would favour the GLB package.
    engine->build(0);
    const double seconds = secondsSince(start);
    engine.reset();
    return seconds;
}

void nineMeshes(benchmark::State& state) {
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threadCount(state.range(0)));
    // Static, as the library may call this function several times per argument while it looks for
    // an iteration count; the meshes are generated once and shared by all runs.
    static const NineMeshes meshes;
    double nativeSeconds = 0, glbSeconds = 0;
    for (auto _ : state) {
        const double glb = loadAndPlace(meshes.glb);
        const double native = loadAndPlace(meshes.native);
        glbSeconds += glb;
        nativeSeconds += native;
        state.SetIterationTime(native);
    }
    state.counters["glb_ms"] = 1e3 * glbSeconds / static_cast<double>(state.iterations());
    // Below 1 means that the native payloads load faster than the GLB files.
    state.counters["ratio"] = nativeSeconds / glbSeconds;
}
BENCHMARK(nineMeshes)->ArgName("threads")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// What changes between builds: the node tracks alone, the tracks and the mesh's vertices, or the
// tracks with a scene document handed to each build. The values travel through the benchmark's
// integer arguments and are cast back in sceneBuild.
enum class Variant { tracks, motion, newState };

// 1,000 nodes in a 40 × 25 grid, each placing the mesh and moved by its own
// translation track; with motion the mesh's vertices move as well.
struct ManyNodes {
    explicit ManyNodes(bool motion) {
        Json payload = vr::test::gridPayload(cellsFor(100'000));
        if (motion) {
            const std::size_t floats = payload["positions"].size();
            std::vector<float> values;
            // Each of the 24 samples holds two blocks of the same size: all positions, raised in z
            // by 0.01 per sample (0.05 at sample 5), then a (0, 0, 1) vector for every vertex. The
            // sample count in the payload's motion entry has to agree with this loop.
            for (int s = 0; s < 24; ++s) {
                for (std::size_t i = 0; i < floats; ++i)
                    values.push_back(payload["positions"][i].get<float>() + (i % 3 == 2 ? 0.01f * s : 0));
                for (std::size_t i = 0; i < floats; ++i) values.push_back(i % 3 == 2 ? 1.0f : 0.0f);
            }
            payload["motion"] = {{"assetId", "motion"}, {"samples", 24}, {"rate", 24}};
            package.addAsset("motion", "binary", "motion.bin",
                             std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4));
        }
        package.addAsset("mesh", "mesh", "mesh.json", payload.dump());
        Json& tracks = package.scene["tracks"];
        for (int i = 0; i < 1000; ++i) {
            const std::string id = "n" + std::to_string(i);
            // Centres the grid on the origin: x runs from -19.5 to 19.5 and y from -12 to 12 in
            // steps of one. The row uses integer division, so node 41 lies at (-18.5, -11).
            const double x = (i % 40) - 19.5, y = (i / 40) - 12.0;
            package.addMeshNode(id, "mesh")["translation"] = {x, y, 0};
            // Linear keys 100 s apart make every node move at any time between them, yet by very
            // little: at 50 s it has shifted by 0.05 in x and -0.05 in z. The grid thus stays in
            // view however many builds run.
            tracks.push_back({{"id", "t" + std::to_string(i)},
                              {"targetNodeId", id},
                              {"channel", "translation"},
                              {"interpolation", "linear"},
                              {"keys",
                               {{{"timeSeconds", 0}, {"value", {x, y, 0}}},
                                {{"timeSeconds", 100}, {"value", {x + 0.1, y, -0.1}}}}}});
        }
    }
    vr::test::Package package;
};

// One primary ray per pixel of a 640×360 view of the grid, in 16×16 tiles.
std::size_t primaryPass(const vr::Engine& engine) {
    constexpr int width = 640, height = 360;
    // Seen from z = 30, the plane z = 0 is covered to ±21 in x and about ±11.8 in y, so the view
    // is nearly filled by the grid.
    const float tanX = 0.7f, tanY = tanX * height / width;
    std::atomic<std::size_t> hits = 0;
    tbb::parallel_for(tbb::blocked_range2d<int>(0, height, 16, 0, width, 16), [&](const auto& tile) {
        // Counted locally and added once per tile, so that threads do not contend for the atomic
        // at every pixel.
        std::size_t tileHits = 0;
        for (int y = tile.rows().begin(); y < tile.rows().end(); ++y)
            for (int x = tile.cols().begin(); x < tile.cols().end(); ++x) {
                // Rays go through pixel centres, and y is flipped so that row 0 is at the top.
                // Pixel (0, 0) gives about (-0.699, 0.393, -1) before normalizing.
                const glm::vec3 direction = glm::normalize(
                    glm::vec3(((x + 0.5f) / width * 2 - 1) * tanX, (1 - (y + 0.5f) / height * 2) * tanY, -1));
                vr::EmbreeHit hit;
                tileHits += vr::embreeIntersect(engine.evaluated().topScene.get(), {0, 0, 30}, direction, 0,
                                                std::numeric_limits<float>::infinity(), hit);
            }
        hits += tileHits;
    });
    // The caller passes the count to DoNotOptimize, which keeps the tracing from being removed as
    // unused work.
    return hits;
}

void sceneBuild(benchmark::State& state) {
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threadCount(state.range(0)));
    const auto variant = static_cast<Variant>(state.range(1));
    const ManyNodes scene(variant == Variant::motion);
    vr::Engine engine(scene.package.root(), scene.package.scene);
    // The first evaluation is done here because primaryPass needs a built scene, and so that
    // one-time work stays out of the timed builds.
    engine.build(0);

    double passSeconds = 0;
    // The mean of three passes, taken under the same thread limit as the builds; dividing each
    // time by 3 makes the sum the mean.
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(primaryPass(engine));
        passSeconds += secondsSince(start) / 3;
    }

    double time = 0, buildSeconds = 0;
    for (auto _ : state) {
        // Each build gets a time not used before, beginning at 0.01 since 0 was built above, so
        // the node positions differ from those of the previous build.
        time += 0.01;
        Json evaluated;
        if (variant == Variant::newState) {
            evaluated = scene.package.scene;  // the host's work, not timed
            evaluated["revision"] = static_cast<int>(state.iterations()) + 4;
        }
        const auto start = Clock::now();
        // Variants other than newState pass null, and only the time changes for them. The document
        // is a local of this iteration and outlives the call.
        engine.build(time, variant == Variant::newState ? &evaluated : nullptr);
        const double seconds = secondsSince(start);
        buildSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["pass_ms"] = 1e3 * passSeconds;
    // Mean build time over mean pass time: 200 builds in 1 s against a pass of 10 ms give 0.005 /
    // 0.01 = 0.5.
    state.counters["ratio"] = buildSeconds / static_cast<double>(state.iterations()) / passSeconds;
}
BENCHMARK(sceneBuild)
    ->ArgNames({"threads", "variant"})
    ->Args({1, static_cast<int>(Variant::tracks)})
    ->Args({0, static_cast<int>(Variant::tracks)})
    ->Args({1, static_cast<int>(Variant::motion)})
    ->Args({0, static_cast<int>(Variant::motion)})
    ->Args({1, static_cast<int>(Variant::newState)})
    ->Args({0, static_cast<int>(Variant::newState)})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);

}  // namespace

// The tile pass against a bare trace of the same camera and shadow rays.
//
// Scene: nine 500,000-triangle spheres on a 3 x 3 grid before a wall, a
// 1920 x 1080 camera 8 units away (45 degrees), one shadow-casting
// directional light from the camera side; "standard-direct-v1", spp 4, tent
// radius 1. Times are per camera sample per thread: ns x threads / samples.
#include "render_scene.h"

#include "core/file_step.h"
#include "core/sample_hash.h"

#include <benchmark/benchmark.h>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

namespace {

using Json = nlohmann::json;
using namespace vr;

struct BenchScene {
    test::ScenePackage package;
    std::unique_ptr<Engine> engine;
    Json job;
    int width = 0, height = 0;  // the job's
    QualitySettings quality;
    Camera camera;
};

// The frame's scene for an integrator; outlines of `outlineWidth` pixels when positive.
BenchScene& scene(const std::string& integrator, float outlineWidth) {
    static std::map<std::pair<std::string, float>, std::unique_ptr<BenchScene>> scenes;
    auto& slot = scenes[{integrator, outlineWidth}];
    if (slot) return *slot;
    slot = std::make_unique<BenchScene>();
    BenchScene& s = *slot;
    Json m = test::material("grey");
    m["baseColor"] = {0.7, 0.7, 0.7};
    if (outlineWidth > 0) m["outline"] = {{"enabled", true}, {"color", {0, 0, 0}}, {"widthPx", outlineWidth}};
    s.package.addMaterial(m);
    test::addSphereGrid(s.package, "grey");
    s.engine = std::make_unique<Engine>(s.package.root(), s.package.scene);
    s.engine->build(0.0);
    s.job = test::sphereGridJob(s.package.scene, integrator);
    s.width = s.job.at("width").get<int>();
    s.height = s.job.at("height").get<int>();
    s.quality = qualitySettings(s.job);
    const Json& camera = s.package.scene["cameras"][0];
    s.camera =
        makeCamera(cameraProjection(camera), s.engine->evaluated().worldMatrices.at("camera-node"), s.width, s.height);
    return s;
}

int allThreads() {
    // The cast to int comes before the subtraction because hardware_concurrency() is unsigned and
    // may return 0. Then 0 - 2 is -2 and max() yields 1, while a 16-thread machine yields 14.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 2);
}

// CPU time of every thread of the process: on a shared machine it shows the
// work done apart from the time spent waiting for a core.
double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void perSample(benchmark::State& state, const BenchScene& s, int threads, double seconds, double cpuSeconds) {
    const double samples = double(s.width) * s.height * s.quality.spp;
    state.counters["ns_per_sample_thread"] = seconds * 1e9 * threads / samples;
    state.counters["cpu_ns_per_sample"] = cpuSeconds * 1e9 / samples;
    state.counters["Msamples_per_s"] = samples / seconds / 1e6;
}

struct PassRun {
    PassTimes phases;
    double seconds = 0;  // the pass state and the passes, as a shutter sample makes and runs them
};

// One sample's passes over the frame through the renderer's own band loop,
// each phase timed; with `live`, the live preview into `output`, whose writer
// may still be writing the pass's last snapshot when this returns.
PassRun runPass(BenchScene& s, int threads, LivePreview* live, const std::filesystem::path& output) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    tbb::task_arena arena(threads, 1);
    Control control;
    EventSink sink = [](const std::string&, const Json&) {};
    Film film(std::size_t(s.width) * s.height, Rgba(0.0f));
    const DisplaySettings display = displaySettings(s.job);
    const TilePassInputs in{.view = s.engine->view(),
                            .quality = s.quality,
                            .camera = s.camera,
                            .output = output,
                            .jobId = s.job.at("jobId").get_ref<const std::string&>(),
                            .display = display,
                            .control = control,
                            .emit = sink};
    PassRun run;
    const auto start = std::chrono::steady_clock::now();
    PassState pass(film, s.width, s.height, live);
    renderPasses(in, pass, arena, outlineSwitch(s.engine->view(), s.quality.integrator == Integrator::toon),
                 &run.phases);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

void TilePass(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    BenchScene& s = scene("standard-direct-v1", 0);
    double seconds = 0;
    const double cpu = processSeconds();
    for (auto _ : state) seconds += runPass(s, threads, nullptr, {}).phases.tiles;
    perSample(state, s, threads, seconds / state.iterations(), (processSeconds() - cpu) / state.iterations());
}

// The same tiles and camera rays (same jitter) and one shadow ray per hit
// that faces the light, traced and nothing else.
void BareTrace(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    BenchScene& s = scene("standard-direct-v1", 0);
    const int width = s.width, height = s.height, spp = s.quality.spp;
    const EvaluatedScene& evaluated = s.engine->evaluated();
    const glm::vec3 L = -evaluated.lights.at(0).direction;
    const std::uint32_t seed = s.job["quality"]["seed"].get<std::uint32_t>();
    const int tilesX = tilesAcross(width), tiles = tilesX * ((height + tileSize - 1) / tileSize);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    tbb::task_arena arena(threads, 1);
    std::atomic<long> hits{0};
    double seconds = 0;
    const double cpu = processSeconds();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        arena.execute([&] {
            tbb::parallel_for(0, tiles, 1, [&](int t) {
                const int x0 = tileSize * (t % tilesX), y0 = tileSize * (t / tilesX);
                long tileHits = 0;
                for (int y = y0; y < std::min(y0 + tileSize, height); ++y)
                    for (int x = x0; x < std::min(x0 + tileSize, width); ++x)
                        for (int k = 0; k < spp; ++k) {
                            auto u = [&](std::uint32_t purpose) {
                                return unit(sampleHash({seed, std::uint32_t(x), std::uint32_t(y), std::uint32_t(k), 0u, purpose, 0u, 0u}));
                            };
                            const float px = x + 0.5f + (2 * u(0) - 1), py = y + 0.5f + (2 * u(1) - 1);
                            const Ray ray = cameraRay(s.camera, px, py);
                            EmbreeHit h;
                            if (!embreeIntersect(evaluated.topScene.get(), ray.origin, ray.direction, s.camera.near, s.camera.far, h))
                                continue;
                            const Instance& inst = evaluated.instances[h.instance];
                            const auto& tri = inst.mesh->triangles[h.primitive];
                            const glm::mat3 w(inst.world);
                            const glm::vec3 p0 = inst.mesh->positions[tri[0]];
                            const glm::vec3 ng = glm::cross(w * (inst.mesh->positions[tri[1]] - p0),
                                                            w * (inst.mesh->positions[tri[2]] - p0));
                            if (glm::dot(ng, L) <= 0) continue;
                            const glm::vec3 P = ray.origin + ray.direction * h.distance;
                            EmbreeHit shadow;
                            tileHits += embreeIntersect(evaluated.topScene.get(), P + glm::normalize(ng) * 1e-4f, L, 0.0f, 1e20f, shadow);
                        }
                hits += tileHits;
            });
        });
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    benchmark::DoNotOptimize(hits.load());
    perSample(state, s, threads, seconds / state.iterations(), (processSeconds() - cpu) / state.iterations());
}

void toonOutline(benchmark::State& state, float widthPx) {
    const int threads = static_cast<int>(state.range(0));
    BenchScene& s = scene("toon-direct-v1.2", widthPx);
    PassTimes total;
    const double cpu = processSeconds();
    for (auto _ : state) {
        const PassTimes p = runPass(s, threads, nullptr, {}).phases;
        total.contourFill += p.contourFill;
        total.edgeMarking += p.edgeMarking;
        total.dilation += p.dilation;
        total.tiles += p.tiles;
    }
    const double contours = total.contourFill + total.edgeMarking + total.dilation;
    const double frame = contours + total.tiles;
    state.counters["contour_share_pct"] = 100 * contours / frame;
    state.counters["fill_pct"] = 100 * total.contourFill / frame;
    state.counters["marking_pct"] = 100 * total.edgeMarking / frame;
    state.counters["dilation_pct"] = 100 * total.dilation / frame;
    perSample(state, s, threads, frame / state.iterations(), (processSeconds() - cpu) / state.iterations());
}

void ToonOutline2(benchmark::State& state) { toonOutline(state, 2); }
void ToonOutline16(benchmark::State& state) { toonOutline(state, 16); }

// Live previews written, counted as the renames of "live.json" (each write
// renames "live.png", then "live.json").
std::atomic<int> liveRenames{0};
bool countRename(FileStep step) {
    if (step == FileStep::rename) ++liveRenames;
    return true;
}

// Each iteration runs a pass without and one with the live preview, one
// after the other, so that both meet the same load; `vs_plain` is the median
// over the iterations of the ratio of their wall times (pass state and
// passes, as a shutter sample makes and runs them), and the time shown is the
// live pass's. One writer serves every pass, as one serves a render's
// samples. It writes a pass's last snapshot after the pass, while in a render
// the next sample or the frame's files follow: `last_write_ms` is how long
// that still took once the pass had ended. At one thread each twentieth of
// the frame takes about the preview's 400 ms spacing, so the number of
// previews a pass writes (`writes`) may change from run to run; the writer
// keeps them off the pass either way.
void Live(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    BenchScene& s = scene("standard-direct-v1", 0);
    test::TempDir output;
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);  // over the last writes too
    std::vector<double> ratios;
    double live = 0, lastWrite = 0, plainCpu = 0, liveCpu = 0;
    fileStepHook = countRename;
    liveRenames = 0;
    LivePreview writer;
    for (auto _ : state) {
        double cpu = processSeconds();
        const double plain = runPass(s, threads, nullptr, {}).seconds;
        plainCpu += processSeconds() - cpu;
        cpu = processSeconds();
        const double seconds = runPass(s, threads, &writer, output.path()).seconds;
        const auto passEnd = std::chrono::steady_clock::now();
        writer.settle();
        lastWrite += std::chrono::duration<double>(std::chrono::steady_clock::now() - passEnd).count();
        liveCpu += processSeconds() - cpu;
        live += seconds;
        ratios.push_back(seconds / plain);
        state.SetIterationTime(seconds);
    }
    fileStepHook = nullptr;
    const double n = static_cast<double>(state.iterations());
    perSample(state, s, threads, live / n, liveCpu / n);
    std::sort(ratios.begin(), ratios.end());
    state.counters["vs_plain"] = ratios[ratios.size() / 2];
    state.counters["cpu_vs_plain"] = liveCpu / plainCpu;
    state.counters["last_write_ms"] = 1e3 * lastWrite / n;
    state.counters["writes"] = liveRenames / 2 / n;
}

// Real time is used because most of the work happens on TBB threads, which the main thread's CPU
// time would miss. One iteration is one full frame.
void threadArgs(benchmark::internal::Benchmark* b) {
    for (int t : {1, 4, 8}) b->Arg(t);
    b->Arg(allThreads());
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

}  // namespace

BENCHMARK(TilePass)->Apply(threadArgs);
BENCHMARK(BareTrace)->Apply(threadArgs);
BENCHMARK(ToonOutline2)->Name("TilePass/toon-outline/2")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ToonOutline16)->Name("TilePass/toon-outline/16")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// Fewer iterations at one thread, where each takes seconds.
BENCHMARK(Live)->Name("TilePass/live")->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(Live)
    ->Name("TilePass/live")
    ->Arg(4)
    ->Arg(8)
    ->Arg(allThreads())
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);

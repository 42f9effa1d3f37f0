// One frame of the example at 640 x 360 with the example's quality (threads
// 0): its shutter samples, the PNG encoding of the finished frame, and
// everything else the frame driver does with it (float file, PNG twin and its
// read-back digest, records, one checkpoint into a directory holding two
// generations, both events as canonical lines). The summary gives the
// driver's own work and the PNG encoding as fractions of the render time.

#include "core/canonical.h"
#include "core/json_io.h"
#include "engine/checkpoint_chain.h"
#include "engine/display_image.h"
#include "engine/engine.h"
#include "engine/frame_files.h"
#include "engine/frame_output.h"
#include "engine/render_threads.h"
#include "engine/shutter_sample.h"
#include "engine/shutter_time.h"
#include "jobstate/utc_time.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

Json benchJob(const Json& scene) {
    Json job = vr::load(fs::path(VR_EXAMPLES_DIR) / "jobs/turntable.json");
    job["width"] = 640;
    job["height"] = 360;
    job["frameCount"] = 1;
    job["sceneHash"] = vr::hash(scene);
    return job;
}

// The example's engine and the render's thread limit, made once.
struct Frame {
    fs::path package = fs::path(VR_EXAMPLES_DIR) / "turntable";
    fs::path output = fs::temp_directory_path() / ("vr-frame-driver-bench-" + std::to_string(::getpid()));
    Json scene = vr::load(package / "scene.json");
    Json job = benchJob(scene);
    int threads = vr::resolveThreads(0, std::thread::hardware_concurrency());
    tbb::global_control limit{tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads)};
    tbb::task_arena arena{threads, 1};
    vr::Engine engine{package, scene};
    vr::FrameShape shape = vr::frameShape(job);
    vr::Film film;
    vr::Control control;
    std::string lines;  // the events, as the render command would print them
    vr::EventSink emit = [this](const std::string& kind, const Json& payload) {
        lines += vr::jcs(Json{{"kind", kind}, {"payload", payload}});
        lines += '\n';
    };

    Frame() { fs::create_directories(output); }
    ~Frame() { fs::remove_all(output); }

    void render() {
        film.assign(static_cast<std::size_t>(shape.width) * shape.height, vr::Rgba(0.0f));
        const vr::ShutterClock clock = vr::shutterClock(scene, job);
        const Json& camera = scene.at("cameras").at(0);
        for (int s = 0; s < shape.steps; ++s) {
            engine.build(vr::ruleSampleTime(clock, 0, s));
            vr::renderShutterSample({engine, camera, job, output, control, emit, arena, film, 0, s, true});
        }
    }
};

Frame& frame() {
    static Frame instance;
    return instance;
}

void shutterSamples(benchmark::State& state) {
    for (auto _ : state) frame().render();
    state.counters["threads"] = frame().threads;
}
BENCHMARK(shutterSamples)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void pngEncoding(benchmark::State& state) {
    Frame& f = frame();
    if (f.film.empty()) f.render();
    const vr::DisplaySettings display = vr::displaySettings(f.job);
    for (auto _ : state)
        benchmark::DoNotOptimize(vr::encodeDisplayImage(f.film, f.shape.width, f.shape.height, display));
}
BENCHMARK(pngEncoding)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void driverWorkPerFrame(benchmark::State& state) {
    Frame& f = frame();
    if (f.film.empty()) f.render();
    const vr::DisplaySettings display = vr::displaySettings(f.job);
    const Json noRequest;
    vr::CheckpointChain checkpoints{.output = f.output,
                                    .scene = f.scene,
                                    .job = f.job,
                                    .request = noRequest,
                                    .importReport = f.engine.importReport,
                                    .threads = f.threads,
                                    .createdAt = vr::utcNow()};
    checkpoints.save("rendering");
    checkpoints.save("rendering");  // the directory holds two generations from here on
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh frame: the files are not there yet.
        fs::remove(f.output / vr::floatFrameName(0));
        fs::remove(f.output / vr::pngTwinName(vr::floatFrameName(0)));
        f.lines.clear();
        state.ResumeTiming();
        vr::publishFrame(f.film, 0, f.shape, display, checkpoints, f.emit);
    }
}
BENCHMARK(driverWorkPerFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Collects the mean real time of each benchmark for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double render = reporter.seconds["shutterSamples"];
    const double png = reporter.seconds["pngEncoding"];
    const double driver = reporter.seconds["driverWorkPerFrame"];
    if (render > 0 && png > 0 && driver > 0) {
        std::printf("threads %d; per frame: render %.2f ms, PNG encoding %.2f ms, driver work %.2f ms\n",
                    frame().threads, render, png, driver);
        std::printf("PNG encoding / render time:                 %.4f\n", png / render);
        std::printf("driver work without PNG / render time:       %.4f (target <= 0.02)\n", (driver - png) / render);
    }
    benchmark::Shutdown();
    return 0;
}

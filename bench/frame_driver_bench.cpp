// One frame of the example at 640 x 360 with the example's quality (threads
// 0): the whole render of a one-frame job through the frame driver (checks,
// lease, engine, evaluations, shutter samples, frame files, checkpoints,
// events), the PNG encoding of its frame, and what the driver does with a
// finished frame (float file, PNG twin and its read-back digest, records, one
// checkpoint into a directory holding two generations, both events as
// canonical lines). The summary gives the driver's own work and the PNG
// encoding as fractions of the render time.

#include "core/canonical.h"
#include "core/json_io.h"
#include "engine/job/checkpoint_chain.h"
#include "engine/job/frame_files.h"
#include "engine/job/frame_output.h"
#include "engine/job/job.h"
#include "engine/job/job_plan.h"
#include "jobstate/utc_time.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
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

// The example's package, job and plan, the render's thread limit, and the
// frame of the latest render.
struct Frame {
    fs::path package = fs::path(VR_EXAMPLES_DIR) / "turntable";
    fs::path output = fs::temp_directory_path() / ("vr-frame-driver-bench-" + std::to_string(::getpid()));
    Json scene = vr::load(package / "scene.json");
    Json job = benchJob(scene);
    vr::JobPlan plan = vr::compileJob(scene, job, true, std::thread::hardware_concurrency());
    tbb::global_control limit{tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(plan.threads)};
    vr::Film film;
    vr::Control control;
    std::string lines;  // the events, as the render command would print them
    vr::EventSink emit = [this](const std::string& kind, const Json& payload) {
        lines += vr::jcs(Json{{"kind", kind}, {"payload", payload}});
        lines += '\n';
    };

    ~Frame() { fs::remove_all(output); }

    // The one-frame job into a fresh output directory (one holding its
    // checkpoint would resume instead of rendering).
    void render() {
        fs::remove_all(output);
        lines.clear();
        vr::renderDirect(package, output, scene, job, nullptr, control, emit, true);
    }

    // The frame of the latest render, read back from its float file.
    const vr::Film& rendered() {
        if (!film.empty()) return film;
        if (!fs::exists(output / vr::floatFrameName(0))) render();
        const std::string bytes = vr::read(output / vr::floatFrameName(0));
        const Json record = vr::frameRecord(0, plan.shape.startFrame, plan.shape.width, plan.shape.height,
                                            vr::floatFrameName(0), bytes, "rgba32f");
        film.assign(static_cast<std::size_t>(plan.shape.width) * plan.shape.height, vr::Rgba(0.0f));
        if (!vr::reloadFrame(output, record, plan.shape.width, plan.shape.height, film))
            throw std::runtime_error("the rendered frame does not read back");
        return film;
    }
};

Frame& frame() {
    static Frame instance;
    return instance;
}

void renderOneFrame(benchmark::State& state) {
    Frame& f = frame();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(f.output);
        f.lines.clear();
        state.ResumeTiming();
        vr::renderDirect(f.package, f.output, f.scene, f.job, nullptr, f.control, f.emit, true);
    }
    state.counters["threads"] = f.plan.threads;
}
BENCHMARK(renderOneFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void pngEncoding(benchmark::State& state) {
    Frame& f = frame();
    const vr::Film& film = f.rendered();
    for (auto _ : state)
        benchmark::DoNotOptimize(vr::encodeDisplayImage(film, f.plan.shape.width, f.plan.shape.height, f.plan.display));
}
BENCHMARK(pngEncoding)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void driverWorkPerFrame(benchmark::State& state) {
    Frame& f = frame();
    const vr::Film& film = f.rendered();
    const fs::path output = f.output / "published";
    fs::create_directories(output);
    const Json noRequest;
    const Json importReport = vr::inspect(f.package, f.scene);  // what the render's checkpoints carry
    vr::CheckpointChain checkpoints{.output = output,
                                    .scene = f.scene,
                                    .job = f.job,
                                    .request = noRequest,
                                    .importReport = importReport,
                                    .threads = f.plan.threads,
                                    .createdAt = vr::utcNow()};
    checkpoints.save("rendering");
    checkpoints.save("rendering");  // the directory holds two generations from here on
    vr::LivePreview live;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh frame: the files are not there yet.
        fs::remove(output / vr::floatFrameName(0));
        fs::remove(output / vr::pngTwinName(vr::floatFrameName(0)));
        f.lines.clear();
        state.ResumeTiming();
        vr::publishFrame(film, 0, f.plan.shape, f.plan.display, live, checkpoints, f.emit);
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
    const double render = reporter.seconds["renderOneFrame"];
    const double png = reporter.seconds["pngEncoding"];
    const double driver = reporter.seconds["driverWorkPerFrame"];
    if (render > 0 && png > 0 && driver > 0) {
        std::printf("threads %d; per frame: render %.2f ms, PNG encoding %.2f ms, driver work %.2f ms\n",
                    frame().plan.threads, render, png, driver);
        std::printf("PNG encoding / render time:                 %.4f\n", png / render);
        std::printf("driver work without PNG / render time:       %.4f (target <= 0.02)\n", (driver - png) / render);
    }
    benchmark::Shutdown();
    return 0;
}

// One frame of the example at 640 x 360 with the example's quality (threads
// 0): the whole render of a one-frame job through the frame driver (checks,
// lease, engine, evaluations, shutter samples, frame files, checkpoints,
// events), the PNG encoding of its frame, and what the driver does with a
// finished frame (float file, PNG twin and its read-back digest, records, one
// checkpoint into a directory holding two generations, both events as
// canonical lines). The summary gives the driver's own work and the PNG
// encoding as fractions of the render time.
//
// The frame's tail at 1920 x 1080 (the example's frame with 4 samples a
// pixel and one shutter step), at one thread and at the render's default:
// `publishFrame` with an idle live preview, and right after the live preview
// was handed the frame as the last tile of a pass hands it over, so that the
// tail waits for that write as a render does; each against the frame's PNG
// encoding alone, timed just before it in the same iteration.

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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

Json benchJob(const Json& scene, int width, int height) {
    Json job = vr::load(fs::path(VR_EXAMPLES_DIR) / "jobs/turntable.json");
    job["width"] = width;
    job["height"] = height;
    job["frameCount"] = 1;
    job["sceneHash"] = vr::hash(scene);
    return job;
}

// The example's frame at 1920 x 1080, quicker to render than at its own quality.
Json fullHdJob(const Json& scene) {
    Json job = benchJob(scene, 1920, 1080);
    job["quality"]["spp"] = 4;
    job["quality"]["shutter"]["steps"] = 1;
    return job;
}

// The example's package, job and plan, the render's thread limit, and the
// frame of the latest render.
struct Frame {
    fs::path package = fs::path(VR_EXAMPLES_DIR) / "turntable";
    fs::path output = fs::temp_directory_path() / ("vr-frame-driver-bench-" + std::to_string(::getpid()));
    Json scene = vr::load(package / "scene.json");
    Json job = benchJob(scene, 640, 360);
    vr::JobPlan plan = vr::compileJob(scene, job, true, std::thread::hardware_concurrency());
    Json fullHd = fullHdJob(scene);
    vr::JobPlan fullHdPlan = vr::compileJob(scene, fullHd, true, std::thread::hardware_concurrency());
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
        if (film.empty()) {
            if (!fs::exists(output / vr::floatFrameName(0))) render();
            film = reload(output, plan.shape);
        }
        return film;
    }

    // The 1920 x 1080 frame, rendered once.
    const vr::Film& fullHdFilm() {
        if (fullHdFrame.empty()) {
            const fs::path dir = output / "1080p";
            vr::renderDirect(package, dir, scene, fullHd, nullptr, control, [](const std::string&, const Json&) {},
                             true);
            fullHdFrame = reload(dir, fullHdPlan.shape);
        }
        return fullHdFrame;
    }

private:
    vr::Film fullHdFrame;

    static vr::Film reload(const fs::path& dir, const vr::FrameShape& shape) {
        const std::string bytes = vr::read(dir / vr::floatFrameName(0));
        const Json record =
            vr::frameRecord(0, shape.startFrame, shape.width, shape.height, vr::floatFrameName(0), bytes, "rgba32f");
        vr::Film reloaded(static_cast<std::size_t>(shape.width) * shape.height, vr::Rgba(0.0f));
        if (!vr::reloadFrame(dir, record, shape.width, shape.height, reloaded))
            throw std::runtime_error("the rendered frame does not read back");
        return reloaded;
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

// A directory to publish frames into, already holding two checkpoint
// generations, and the chain that writes the next.
struct PublishTarget {
    fs::path output;
    Json noRequest;
    Json importReport;  // what the render's checkpoints carry
    vr::CheckpointChain checkpoints;

    PublishTarget(Frame& f, const fs::path& dir, const Json& job)
        : output(dir),
          importReport(vr::inspect(f.package, f.scene)),
          checkpoints{.output = output,
                      .scene = f.scene,
                      .job = job,
                      .request = noRequest,
                      .importReport = importReport,
                      .threads = f.plan.threads,
                      .createdAt = vr::utcNow()} {
        fs::create_directories(output);
        checkpoints.save("rendering");
        checkpoints.save("rendering");
    }

    // A fresh frame: its files are not there yet.
    void clear() {
        fs::remove(output / vr::floatFrameName(0));
        fs::remove(output / vr::pngTwinName(vr::floatFrameName(0)));
    }
};

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times `publishFrame` of `film` again and again, each time a fresh frame
// whose files are not there yet; with `lastLive`, right after the live
// preview was handed the frame, as the last tile of a pass hands it over.
// With `againstPng`, each iteration first times the frame's PNG encoding
// alone, so that both meet the same load: `vs_png` is the median ratio of
// the tail to it, `png_ms` the encoding's mean time.
void publishRepeatedly(benchmark::State& state, const vr::Film& film, const vr::JobPlan& plan, const Json& job,
                       const std::string& directory, bool lastLive, bool againstPng) {
    Frame& f = frame();
    PublishTarget target(f, f.output / directory, job);
    vr::LivePreview live;
    const vr::FrameShape& shape = plan.shape;
    std::vector<double> ratios;
    double png = 0;
    for (auto _ : state) {
        target.clear();
        f.lines.clear();
        std::optional<vr::LiveSnapshot> last;  // a copy of the film, made only when handed over
        if (lastLive)
            last = vr::LiveSnapshot{.output = target.output,
                                    .film = film,
                                    .width = shape.width,
                                    .height = shape.height,
                                    .display = plan.display,
                                    .record = {{"jobId", job.at("jobId")}, {"outputIndex", 0}}};
        const double encoding = againstPng ? secondsOf([&] {
            benchmark::DoNotOptimize(vr::encodeDisplayImage(film, shape.width, shape.height, plan.display));
        })
                                           : 0.0;
        const double tail = secondsOf([&] {
            if (last) live.submit(std::move(*last));
            vr::publishFrame(film, 0, shape, plan.display, live, target.checkpoints, f.emit);
        });
        state.SetIterationTime(tail);
        png += encoding;
        if (againstPng) ratios.push_back(tail / encoding);
    }
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    state.counters["vs_png"] = ratios[ratios.size() / 2];
    state.counters["png_ms"] = 1e3 * png / static_cast<double>(state.iterations());
}

void driverWorkPerFrame(benchmark::State& state) {
    Frame& f = frame();
    publishRepeatedly(state, f.rendered(), f.plan, f.job, "published", false, false);
}
BENCHMARK(driverWorkPerFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// Arguments: threads (0: the render's default), and whether the live
// preview's last snapshot of the frame is being written meanwhile.
void frameTailFullHd(benchmark::State& state) {
    Frame& f = frame();
    const vr::Film& film = f.fullHdFilm();
    const int threads = state.range(0) == 0 ? f.plan.threads : static_cast<int>(state.range(0));
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    publishRepeatedly(state, film, f.fullHdPlan, f.fullHd, "published-1080p", state.range(1) != 0, true);
    state.counters["threads"] = threads;
}
BENCHMARK(frameTailFullHd)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(6.0);

// Collects the mean time of each benchmark for the summary, and the tails'
// ratios to their PNG encoding.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const std::string& args = run.run_name.args;
            const std::string name = run.run_name.function_name + (args.empty() ? "" : "/" + args);
            seconds[name] = run.GetAdjustedRealTime();
            for (const char* counter : {"vs_png", "png_ms", "threads"})
                if (run.counters.count(counter)) counters[name][counter] = run.counters.at(counter).value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    std::map<std::string, std::map<std::string, double>> counters;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& seconds = reporter.seconds;
    const double render = seconds["renderOneFrame"];
    const double png = seconds["pngEncoding"];
    const double driver = seconds["driverWorkPerFrame"];
    if (render > 0 && png > 0 && driver > 0) {
        std::printf("threads %d; per frame: render %.2f ms, PNG encoding %.2f ms, driver work %.2f ms\n",
                    frame().plan.threads, render, png, driver);
        std::printf("PNG encoding / render time:                 %.4f\n", png / render);
        std::printf("driver work without PNG / render time:       %.4f (target <= 0.02)\n", (driver - png) / render);
    }
    for (auto& [name, values] : reporter.counters) {
        if (!values.count("vs_png")) continue;
        std::printf("%s (threads %.0f): tail %.1f ms, PNG encoding alone %.1f ms; tail / PNG %.3f (median; "
                    "target <= 1.2)\n",
                    name.c_str(), values["threads"], seconds[name], values["png_ms"], values["vs_png"]);
    }
    benchmark::Shutdown();
    return 0;
}

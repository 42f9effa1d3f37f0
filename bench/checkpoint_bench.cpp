/*
 * Times building, writing and resuming a checkpoint in thread CPU seconds, and sets each against a
 * baseline of work on the same data. The helpers make a scene, a job and frame records, and
 * build() turns them into one checkpoint record. Each benchmark does its setup before the loop,
 * then in every iteration times the measured call and the baseline separately and adds both to
 * running sums. Only the measured call is reported as the iteration's time; the sums go to
 * reportRatio() after the loop.
 */
#include "core/canonical.h"
#include "core/json_io.h"
#include "core/schema.h"
#include "jobstate/checkpoint_store.h"
#include "jobstate/manifest.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstring>

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// CPU time of this thread, system time included: the machine may be shared,
// and waiting for a core is no cost of the code measured.
double threadSeconds() {
    timespec now{};
    // This clock counts the calling thread alone, so work that a measured call hands to other
    // threads does not show up in the result.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Copies the fixture's first node `count` times into a single chain: n0 has a null parent, n1
// hangs under n0, n2 under n1. With 1000 nodes the hierarchy is therefore 1000 levels deep, not a
// flat list.
Json sceneWithNodes(int count) {
    Json scene = vr::test::validScene();
    Json nodes = Json::array();
    Json node = scene["nodes"][0];
    for (int i = 0; i < count; ++i) {
        node["id"] = "n" + std::to_string(i);
        node["parentId"] = i > 0 ? Json("n" + std::to_string(i - 1)) : Json();
        nodes.push_back(node);
    }
    scene["nodes"] = std::move(nodes);
    return scene;
}

// The frame count of 1000 equals the largest argument of the build and write benchmarks, whose
// records then have output indices 0 to 999.
Json jobFor(const Json& scene, int width, int height) {
    Json job = vr::test::validJob(scene);
    job["frameCount"] = 1000;
    job["width"] = width;
    job["height"] = height;
    return job;
}

// The byte length is 16 per pixel, four 32-bit floats: 64 x 32 gives 32,768 and 640 x 360 gives
// 3,686,400. The width is widened to 64 bits first so that the product cannot overflow an int.
// Index 7 is named frame_000007.rgba32f.
Json frameRecord(int outputIndex, int width, int height, const std::string& sha256) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.rgba32f", outputIndex);
    return {{"outputIndex", outputIndex}, {"sourceFrame", outputIndex}, {"width", width},  {"height", height},
            {"path", name},               {"byteLength", std::uint64_t(width) * height * 16},
            {"sha256", sha256},           {"format", "rgba32f"}};
}

// Records without files behind them: each digest is that of the index written as text, so the
// digests differ although no pixels exist. checkpointRead needs real files and makes its own
// records.
Json fakeFrames(int count) {
    Json frames = Json::array();
    for (int i = 0; i < count; ++i) frames.push_back(frameRecord(i, 64, 32, vr::sha(std::to_string(i))));
    return frames;
}

// Everything but the arguments is fixed, the creation time included, so repeated calls with the
// same generation get identical input.
Json build(const Json& scene, const Json& job, const Json& frames, std::uint64_t generation) {
    return vr::checkpoint({.scene = scene,
                           .job = job,
                           .request = nullptr,
                           .importReport = nullptr,
                           .completedFrames = frames,
                           .generation = generation,
                           .resolvedThreads = 8,
                           .state = "rendering",
                           .createdAt = "2026-03-01T09:05:07Z"});
}

// The reference cost of one pass over a stored record: load, validate, hash.
double baselineSeconds(const fs::path& file) {
    const double start = threadSeconds();
    Json loaded = vr::load(file);
    vr::validate("Manifest", loaded);
    benchmark::DoNotOptimize(vr::hash(loaded));
    return threadSeconds() - start;
}

// Each iteration times the measured call and the baseline on the same record;
// "ratio" is their quotient over the whole run.
void reportRatio(benchmark::State& state, double measured, double baseline) {
    // Both values are sums over all iterations, so the ratio weighs long iterations more than a
    // mean of ratios would. Sums of 30 ms and 20 ms give 1.5.
    state.counters["baseline_ms"] = 1e3 * baseline / static_cast<double>(state.iterations());
    state.counters["ratio"] = measured / baseline;
}

void checkpointBuild(benchmark::State& state) {
    const Json scene = sceneWithNodes(1000);
    const Json job = jobFor(scene, 64, 32);
    const Json frames = fakeFrames(static_cast<int>(state.range(0)));
    vr::test::TempDir dir;
    // Written once, outside the timed loop, so that the baseline reads back the very record that
    // the loop builds.
    vr::atomicWrite(dir / "record.json", vr::jcs(build(scene, job, frames, 0)));
    double measured = 0, baseline = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        benchmark::DoNotOptimize(build(scene, job, frames, 0));
        const double seconds = threadSeconds() - start;
        state.SetIterationTime(seconds);
        measured += seconds;
        baseline += baselineSeconds(dir / "record.json");
    }
    reportRatio(state, measured, baseline);
}
BENCHMARK(checkpointBuild)->Arg(1)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

void checkpointWrite(benchmark::State& state) {
    const Json scene = sceneWithNodes(1000);
    const Json job = jobFor(scene, 64, 32);
    const Json frames = fakeFrames(static_cast<int>(state.range(0)));
    vr::test::TempDir dir;
    vr::atomicWrite(dir / "record.json", vr::jcs(build(scene, job, frames, 0)));
    std::uint64_t generation = 0;
    // Generations 0 and 1 are on disk before timing starts, and the counter stands at 2 when the
    // loop takes it over, so no generation number is used twice.
    for (; generation < 2; ++generation) vr::writeCheckpoint(dir.path(), build(scene, job, frames, generation));
    double measured = 0, baseline = 0;
    for (auto _ : state) {
        // Built before the clock starts, as the cost of building belongs to checkpointBuild.
        const Json manifest = build(scene, job, frames, generation++);
        const double start = threadSeconds();
        vr::writeCheckpoint(dir.path(), manifest);  // two generations before, two after
        const double seconds = threadSeconds() - start;
        state.SetIterationTime(seconds);
        measured += seconds;
        baseline += baselineSeconds(dir / "record.json");
    }
    reportRatio(state, measured, baseline);
}
BENCHMARK(checkpointWrite)->Arg(1)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Resume of a generation listing 8 float frames of 640 x 360, against reading
// and hashing the same frame files; the argument is the scene's node count.
void checkpointRead(benchmark::State& state) {
    const int width = 640, height = 360;
    const Json scene = sceneWithNodes(static_cast<int>(state.range(0)));
    const Json job = jobFor(scene, width, height);
    vr::test::TempDir dir;
    Json frames = Json::array();
    std::string bytes(std::size_t(width) * height * 16, '\0');
    for (int i = 0; i < 8; ++i) {
        for (std::size_t word = 0; word < bytes.size() / 4; ++word) {
            // A ramp from 0 to 0.999 that starts one step later in each frame: word 999 is 0.999
            // in frame 0 and wraps to 0 in frame 1. The eight files thus differ in content and
            // digest.
            const float value = static_cast<float>((word + i) % 1000) / 1000.0f;
            std::memcpy(bytes.data() + 4 * word, &value, 4);
        }
        const Json frame = frameRecord(i, width, height, vr::sha(bytes));
        vr::atomicWrite(dir / frame["path"].get<std::string>(), bytes);
        frames.push_back(frame);
    }
    // Comes after the loop because the manifest lists frame files, which must be on disk by the
    // time it is read back.
    vr::writeCheckpoint(dir.path(), build(scene, job, frames, 0));

    double measured = 0, baseline = 0;
    for (auto _ : state) {
        double start = threadSeconds();
        const Json resumed = vr::readCheckpoint(dir.path(), scene, job, nullptr);
        // A null result means that no generation was accepted; its time would say nothing about a
        // resume, so the run is marked as failed.
        if (resumed.is_null()) state.SkipWithError("nothing resumed");
        const double seconds = threadSeconds() - start;
        state.SetIterationTime(seconds);
        measured += seconds;

        start = threadSeconds();
        // The baseline covers the frame files only and leaves out the scene, so its work is the
        // same for 3 nodes as for 1000.
        for (const Json& frame : frames)
            benchmark::DoNotOptimize(vr::sha(vr::read(dir / frame["path"].get<std::string>())));
        baseline += threadSeconds() - start;
    }
    reportRatio(state, measured, baseline);
}
BENCHMARK(checkpointRead)->Arg(3)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

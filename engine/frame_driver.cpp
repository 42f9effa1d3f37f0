/*
 * Drives one job from validation to the final statistics, frame by frame. Each shutter step first
 * rebuilds the engine at its instant and then renders into the shared film, and the finished film
 * is published through the checkpoint chain. The chain carries the list of completed frames, which
 * lets a later run reload them instead of rendering again. Pause and cancel are honoured between
 * frames and once more before a frame is published.
 */
#include "engine/frame_driver.h"

#include "core/error.h"
#include "core/job_rules.h"
#include "core/layer_request.h"
#include "core/limits.h"
#include "core/scene_rules.h"
#include "engine/display_image.h"
#include "engine/engine.h"
#include "engine/frame_files.h"
#include "engine/frame_output.h"
#include "engine/render_threads.h"
#include "engine/shutter_sample.h"
#include "engine/shutter_time.h"
#include "jobstate/checkpoint_store.h"
#include "jobstate/output_lease.h"
#include "jobstate/utc_time.h"

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace vr {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The render's task arena; terminated on the way out only if a pass used it.
class RenderArena {
public:
    // One slot is reserved for the calling thread, so it counts towards `threads` instead of
    // adding to it.
    explicit RenderArena(int threads) : arena_(threads, 1) {}
    ~RenderArena() {
        if (arena_.is_active()) arena_.terminate();
    }
    RenderArena(const RenderArena&) = delete;
    RenderArena& operator=(const RenderArena&) = delete;

    tbb::task_arena& arena() { return arena_; }

private:
    tbb::task_arena arena_;
};

// Only a paused job is marked recoverable; "cancelled", "rendering" and "completed" are not.
Json stateChange(const std::string& state) {
    return {{"state", state}, {"reason", nullptr}, {"recoverable", state == "paused"}};
}

// Reads both stop flags once. When either is set the render stops here:
// a checkpoint with the finished frames, then the state event.
bool stopRequested(Control& control, CheckpointChain& checkpoints, EventSink& emit) {
    // One reading of each flag decides both whether to stop and which state is reported, so the
    // two cannot disagree if a flag changes meanwhile. Cancel wins when both are set.
    const bool cancel = control.cancel.load(std::memory_order_acquire);
    const bool pause = control.pause.load(std::memory_order_acquire);
    if (!cancel && !pause) return false;
    const std::string state = cancel ? "cancelled" : "paused";
    // Saved before the event goes out: if saving throws, no listener hears of a state that was
    // never recorded.
    checkpoints.save(state);
    emit("jobStateChanged", stateChange(state));
    return true;
}

// The job's camera: the last camera of the base scene with the job's id.
const Json& jobCamera(const Json& scene, const Json& job) {
    // The loop has no early exit, which is what makes the last match win. The result points into
    // `scene`, so the scene must outlive it.
    const Json* found = nullptr;
    for (const Json& camera : scene.at("cameras"))
        if (camera.at("id") == job.at("cameraId")) found = &camera;
    if (!found) throw Error("REFERENCE_MISSING", "Camera missing");
    return *found;
}

// The float record of output frame i, when the resumed checkpoint lists one.
Json resumedRecord(const Json& completedFrames, int outputIndex) {
    // Stays null without a match; with several, the last one counts. The record is returned as a
    // copy, so it does not depend on the list, which may change while frames are published.
    Json record;
    for (const Json& frame : completedFrames)
        if (frame.at("outputIndex") == Json(outputIndex) && frame.at("format") == "rgba32f") record = frame;
    return record;
}

}  // namespace

void renderDirect(const fs::path& package, const fs::path& output, const Json& scene, const Json& job,
                  const Json& request, Control& control, EventSink emit, bool toon) {
    // Both checks come before the directory is created, so a rejected job leaves the file system
    // as it was.
    validateScene(scene);
    validateJob(scene, job);
    fs::create_directories(output);
    // Declared ahead of the engine and the checkpoint chain, so it is destroyed after them on
    // every way out, exceptions included.
    OutputLease lease(output, scene, job);

    const FrameShape shape = frameShape(job);
    // Four 4-byte floats per pixel, widened to 64 bits before multiplying so that the product is
    // not formed in int. A 1920 x 1080 film takes 33,177,600 bytes. The budget is tested before
    // the engine is built and the film allocated.
    const std::uint64_t filmBytes =
        16 * static_cast<std::uint64_t>(shape.width) * static_cast<std::uint64_t>(shape.height);
    if (filmBytes > filmBudgetBytes) throw Error("IMPORT_LIMIT_EXCEEDED", "Film exceeds memory budget");

    const int threads = resolveThreads(job.at("threads").get<int>(), std::thread::hardware_concurrency());
    // Caps TBB for the whole process while it lives, so parallel work started outside the arena,
    // such as in engine builds, keeps to the job's thread count too.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    RenderArena arena(threads);
    Engine engine(package, scene);
    // Taken after the engine is constructed: the reported seconds leave out asset loading but
    // include reading the checkpoint and the first build.
    const Clock::time_point renderStart = Clock::now();

    CheckpointChain checkpoints{.output = output,
                                .scene = scene,
                                .job = job,
                                .request = request,
                                .importReport = engine.importReport,
                                .threads = threads,
                                .generation = nextGeneration(output),
                                .createdAt = utcNow()};
    const Json resumed = readCheckpoint(output, scene, job, request);
    // Continues the earlier chain instead of starting a new one: finished frames, hash link and
    // creation time are taken over.
    if (!resumed.is_null()) {
        checkpoints.completedFrames = resumed.at("completedFrames");
        // The larger value wins, so the number never falls back to the resumed one. With 3 from
        // the directory and 5 in the checkpoint the run uses 6; with 9 and 5 it uses 9.
        checkpoints.generation =
            std::max(checkpoints.generation, resumed.at("generation").get<std::uint64_t>() + 1);
        checkpoints.previousHash = resumed.at("contentHash").get<std::string>();
        checkpoints.createdAt = resumed.at("createdAt").get<std::string>();
    }

    Json plan;
    Json stateSet;
    // Without a request both documents stay null and are passed to `sampleInstant` like that.
    if (!request.is_null()) {
        plan = loadHostFramePlan(package, request);
        stateSet = loadEvaluatedStateSet(package, request);
    }

    // A scene that cannot be built at its timeline start throws here, before "rendering" is
    // announced or saved.
    engine.build(scene.at("timelineStartSeconds").get<double>(), nullptr);
    emit("jobStateChanged", stateChange("rendering"));
    checkpoints.save("rendering");

    const ShutterClock clock = shutterClock(scene, job);
    const DisplaySettings display = displaySettings(job);
    const Json& camera = jobCamera(scene, job);
    Film film;
    for (int i = 0; i < shape.frameCount; ++i) {
        const Json resumedFrame = resumedRecord(checkpoints.completedFrames, i);
        if (stopRequested(control, checkpoints, emit)) return;

        // Zeroed for every frame, so nothing of the previous frame remains in the shared film.
        film.assign(static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.height), Rgba(0.0f));
        // Without a usable record the frame takes the normal path and renders all its steps.
        const bool reloaded = !resumedFrame.is_null() && reloadFrame(output, resumedFrame, shape.width,
                                                                     shape.height, film);
        if (!reloaded) {
            for (int s = 0; s < shape.steps; ++s) {
                const SampleInstant instant = sampleInstant(clock, request, plan, stateSet, i, s);
                // The engine holds one evaluated scene at a time, so each build must come directly
                // before the sample that reads it. Two frames of four steps make eight builds.
                engine.build(instant.time, instant.state);
                ShutterSample sample{engine, camera, job, output, control, emit, arena.arena(), film, i, s, toon};
                renderShutterSample(sample);
            }
        }
        // A stop raised while the frame was rendering discards its film, so a possibly incomplete
        // frame gets no record and a resumed run renders it from step 0.
        if (stopRequested(control, checkpoints, emit)) return;

        // Reloaded frames pass through here as well, so a resumed run also reports the frames it
        // did not render.
        publishFrame(film, i, shape, display, checkpoints, emit);
    }

    checkpoints.save("completed");
    emit("jobStateChanged", stateChange("completed"));
    // Reached only by a completed job; a paused or cancelled one has returned without statistics.
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - renderStart);
    emit("statistics", {{"seconds", static_cast<double>(elapsed.count()) / 1e9},
                        {"threads", threads},
                        {"frames", shape.frameCount}});
}

}  // namespace vr

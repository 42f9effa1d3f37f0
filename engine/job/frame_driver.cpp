/*
 * Drives one job from its documents to finished frames on the calling thread, with the heavy work
 * inside a TBB arena. It checks the input, takes the output lease, compiles the plan, loads the
 * engine and picks up an accepted checkpoint, in that order. Each frame is then either reloaded
 * from its float file or rendered step by step into one shared film, and published. Stop flags are
 * read before and after that work, and a stop ends the render with a checkpoint of its own.
 */
#include "engine/job/job.h"

#include "core/error.h"
#include "core/job_rules.h"
#include "core/layer_request.h"
#include "core/limits.h"
#include "core/scene_rules.h"
#include "engine/job/frame_files.h"
#include "engine/job/frame_output.h"
#include "engine/job/job_plan.h"
#include "engine/job/shutter_sample.h"
#include "jobstate/checkpoint_store.h"
#include "jobstate/output_lease.h"
#include "jobstate/utc_time.h"

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace vr {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The render's task arena; terminated on the way out only if a pass used it.
class RenderArena {
public:
    // One slot is reserved for the thread that calls execute, so with 4 threads the caller is
    // joined by at most 3 workers.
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

Json stateChange(const std::string& state) {
    return {{"state", state}, {"reason", nullptr}, {"recoverable", state == "paused"}};
}

// Reads both stop flags once. When either is set the render stops here,
// once the live previews claimed so far are written: a checkpoint with the
// finished frames, then the state event.
bool stopRequested(Control& control, LivePreview& live, CheckpointChain& checkpoints, EventSink& emit) {
    // Cancel wins when both flags are set, and a cancelled job is reported as not recoverable.
    const bool cancel = control.cancel.load(std::memory_order_acquire);
    const bool pause = control.pause.load(std::memory_order_acquire);
    if (!cancel && !pause) return false;
    live.settle();
    const std::string state = cancel ? "cancelled" : "paused";
    // Saved before the event goes out, so a listener told of the stop can already count on the
    // checkpoint.
    checkpoints.save(state);
    emit("jobStateChanged", stateChange(state));
    return true;
}

// The float record of output frame i, when the resumed checkpoint lists one.
Json resumedRecord(const Json& completedFrames, int outputIndex) {
    // Stays null without a match, which the frame loop takes as a frame to render.
    Json record;
    for (const Json& frame : completedFrames)
        if (frame.at("outputIndex") == Json(outputIndex) && frame.at("format") == "rgba32f") record = frame;
    return record;
}

}  // namespace

void renderDirect(const fs::path& package, const fs::path& output, const Json& scene, const Json& job,
                  const Json& request, Control& control, EventSink emit, bool toon) {
    // Both checks come before the directory is created, so refused input leaves no output behind.
    validateScene(scene);
    validateJob(scene, job);
    fs::create_directories(output);
    // Held until the function returns; being declared before the engine and the checkpoints, it is
    // released after they are gone.
    OutputLease lease(output, scene, job);

    const JobPlan plan = compileJob(scene, job, toon, std::thread::hardware_concurrency());
    // Refused before any asset is loaded. The size is that of one film: 1920 x 1080 pixels of 16
    // bytes are 33177600 bytes.
    if (plan.filmBytes > filmBudgetBytes) throw Error("IMPORT_LIMIT_EXCEEDED", "Film exceeds memory budget");

    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(plan.threads));
    RenderArena arena(plan.threads);
    // The assets load on the render's threads, several at once.
    std::optional<Engine> loaded;
    // The engine is constructed inside the arena, hence the optional. execute returns only when
    // the lambda is done, and rethrows what it throws, so the engine exists from here on.
    arena.arena().execute([&] { loaded.emplace(package, scene); });
    Engine& engine = *loaded;
    // Taken after loading, so the reported seconds leave out asset import but include resuming and
    // writing files.
    const Clock::time_point renderStart = Clock::now();

    CheckpointChain checkpoints{.output = output,
                                .scene = scene,
                                .job = job,
                                .request = request,
                                .importReport = engine.assets().importReport(),
                                .threads = plan.threads,
                                .generation = nextGeneration(output),
                                .createdAt = utcNow()};
    const Json resumed = readCheckpoint(output, scene, job, request);
    if (!resumed.is_null()) {
        checkpoints.completedFrames = resumed.at("completedFrames");
        // The higher number wins, so no generation is used twice: with 8 free on disk and a
        // resumed generation 5, the next is 8; with 4 free it would be 6.
        checkpoints.generation =
            std::max(checkpoints.generation, resumed.at("generation").get<std::uint64_t>() + 1);
        // The next manifest names the resumed one as its predecessor and keeps the job's first
        // creation time.
        checkpoints.previousHash = resumed.at("contentHash").get<std::string>();
        checkpoints.createdAt = resumed.at("createdAt").get<std::string>();
    }

    Json framePlan;
    Json stateSet;
    // Without a layer request both stay null and are passed on to sampleInstant that way.
    if (!request.is_null()) {
        framePlan = loadHostFramePlan(package, request);
        stateSet = loadEvaluatedStateSet(package, request);
    }

    // Evaluated once before the first checkpoint, because the manifest reads the engine's import
    // report by reference.
    engine.build(plan.clock.start, nullptr);
    emit("jobStateChanged", stateChange("rendering"));
    checkpoints.save("rendering");

    const FrameShape& shape = plan.shape;
    Film film;
    LivePreview live;
    try {
        for (int i = 0; i < shape.frameCount; ++i) {
            const Json resumedFrame = resumedRecord(checkpoints.completedFrames, i);
            // Returning here skips the "completed" state and the statistics.
            if (stopRequested(control, live, checkpoints, emit)) return;

            // Clears the previous frame's pixels and gives the film the size that reloadFrame
            // insists on.
            film.assign(static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.height), Rgba(0.0f));
            const bool reloaded = !resumedFrame.is_null() && reloadFrame(output, resumedFrame, shape.width,
                                                                         shape.height, film);
            if (!reloaded) {
                // The scene is rebuilt for each step at that step's own instant, so 2 frames of 3
                // steps take 6 builds.
                for (int s = 0; s < shape.steps; ++s) {
                    const SampleInstant instant = sampleInstant(plan.clock, request, framePlan, stateSet, i, s);
                    engine.build(instant.time, instant.state);
                    renderShutterSample({.engine = engine,
                                         .plan = plan,
                                         .output = output,
                                         .control = control,
                                         .emit = emit,
                                         .arena = arena.arena(),
                                         .film = film,
                                         .live = live,
                                         .outputIndex = i,
                                         .step = s});
                }
            }
            // A stop seen here leaves the film unpublished; the frame counts as finished only if
            // an earlier checkpoint already lists it.
            if (stopRequested(control, live, checkpoints, emit)) return;

            // Reloaded frames pass through here too: their record is replaced by an equal or newer
            // one and their events are sent again.
            publishFrame(film, i, shape, plan.display, live, checkpoints, emit);
        }
    } catch (...) {
        // A live preview claimed before the failure would have been written,
        // and its failure reported, before it.
        live.settle();
        throw;
    }

    // The flags are not read after the last frame is published, so a stop arriving that late still
    // ends as completed.
    checkpoints.save("completed");
    emit("jobStateChanged", stateChange("completed"));
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - renderStart);
    emit("statistics", {{"seconds", static_cast<double>(elapsed.count()) / 1e9},
                        {"threads", plan.threads},
                        {"frames", shape.frameCount}});
}

}  // namespace vr

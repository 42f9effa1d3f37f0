/*
 * Interrupts a run of checkpointed frames at each file step announced through a global hook, then
 * checks what is left on disk. An undisturbed pass first records the steps and the checkpoint each
 * belongs to. The tests then repeat the render once per recorded step and stop it there, by
 * SIGKILL in a forked child or by letting the hook return false. A step's index in the recording
 * serves as the stopping point, so the render must take the same steps in the same order each
 * time. Both tests end in the same recovery check.
 */
#include "jobstate/checkpoint_store.h"

#include "checkpoint_inputs.h"
#include "core/error.h"
#include "core/file_step.h"
#include "core/package_path.h"
#include "jobstate/generations.h"
#include "jobstate/manifest_at.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int checkpointCount = 4;

// The file steps of one run, seen through the hook. Globals, because the hook
// is a plain function pointer.
struct StepLog {
    int current = -1;             // the checkpoint being written
    std::vector<int> checkpoint;  // per step: the checkpoint it belongs to
    std::vector<FileStep> kind;
};
StepLog steps;
int stepsTaken = 0;
// Index of the step to stop at, counted from 0; the initial -1 matches no step.
int stepToStop = -1;
bool stopByKilling = false;

bool recordStep(FileStep step) {
    steps.checkpoint.push_back(steps.current);
    steps.kind.push_back(step);
    return true;
}

bool stopAtStep(FileStep) {
    // The comparison uses the count before this step is added: with stepToStop 2, two calls pass
    // and the third stops. Later calls pass again, so just one step fails in a run.
    if (stepsTaken++ != stepToStop) return true;
    // SIGKILL cannot be caught, so no destructor or handler tidies up and the directory stays
    // exactly as the step found it.
    if (stopByKilling) ::raise(SIGKILL);
    return false;
}

struct HookGuard {
    explicit HookGuard(FileStepHook hook) { fileStepHook = hook; }
    ~HookGuard() { fileStepHook = nullptr; }
};

struct CrashConsistencyTest : ::testing::Test {
    Json scene = test::validScene();
    Json job = [this] {
        Json j = test::validJob(scene);
        // With 4 checkpoints the job has 5 frames, so even the last checkpoint describes an
        // unfinished render.
        j["frameCount"] = checkpointCount + 1;
        return j;
    }();

    // The generation is taken from what the directory holds now, so the preceding checkpoint must
    // already be written when this is called.
    Json checkpointAfter(const fs::path& dir, const Json& frames, const std::string& previous) const {
        return checkpoint({.scene = scene,
                           .job = job,
                           .request = nullptr,
                           .importReport = nullptr,
                           .completedFrames = frames,
                           .generation = nextGeneration(dir),
                           .previousManifestHash = previous,
                           .resolvedThreads = 2,
                           .state = "rendering",
                           .createdAt = test::fixedTime},
                          test::fixedTime);
    }

    // As a render does: each frame's file, then a checkpoint listing it.
    void render(const fs::path& dir) const {
        Json frames = Json::array();
        std::string previous;
        for (int i = 0; i < checkpointCount; ++i) {
            // Set before the frame is written, so that steps taken for the frame's file count
            // towards the checkpoint that will list it.
            steps.current = i;
            frames.push_back(test::writeFrame(dir, job, static_cast<std::uint64_t>(i)));
            const Json manifest = checkpointAfter(dir, frames, previous);
            writeCheckpoint(dir, manifest);
            previous = manifest["contentHash"];
        }
    }

    void countSteps() {
        steps = {};
        test::TempDir dir;
        HookGuard hook(recordStep);
        render(dir.path());
        ASSERT_GT(steps.kind.size(), 4u * checkpointCount);
    }

    // What any interruption must leave: a resumable generation (from the
    // second checkpoint on), intact frames, and a store the next write repairs.
    void expectRecoverable(const fs::path& dir, int interrupted, bool afterCrash) const {
        const Json resumed = readCheckpoint(dir, scene, job, nullptr);
        // When checkpoint 0 is interrupted there may be nothing to resume, and null is accepted.
        // When checkpoint 2 is interrupted, generation 2 may already be in place; otherwise
        // generation 1 must be readable.
        if (interrupted >= 1) {
            ASSERT_TRUE(resumed.is_object());
            const auto generation = resumed["generation"].get<int>();
            EXPECT_TRUE(generation == interrupted || generation == interrupted - 1) << generation;
        }
        const Json frames = resumed.is_null() ? Json::array() : resumed["completedFrames"];
        for (const Json& frame : frames) EXPECT_NO_THROW(verifyAsset(dir, frame));
        if (afterCrash) {
            for (const auto& entry : fs::directory_iterator(dir))
                EXPECT_NE(entry.path().extension(), ".corrupt") << entry.path();
        }

        const Json next = checkpointAfter(dir, frames, resumed.is_null() ? "" : resumed["contentHash"].get<std::string>());
        ASSERT_NO_THROW(writeCheckpoint(dir, next));
        EXPECT_EQ(readCheckpoint(dir, scene, job, nullptr), next);
        // A first checkpoint leaves one generation; a later one leaves two, however many were
        // written before it.
        EXPECT_EQ(generations(dir).size(), next["generation"] == 0 ? 1u : 2u);
    }
};

TEST_F(CrashConsistencyTest, AKillAtAnyFileStepLeavesAResumableStore) {
    countSteps();
    for (int step = 0; step < static_cast<int>(steps.kind.size()); ++step) {
        SCOPED_TRACE("killed before step " + std::to_string(step));
        test::TempDir dir;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child changes its own copies of the globals, so the parent's recording survives. It
        // must not return from this block: _exit skips the TempDir destructor, which would
        // otherwise run in both processes.
        if (child == 0) {
            stepsTaken = 0;
            stepToStop = step;
            stopByKilling = true;
            fileStepHook = stopAtStep;
            try {
                render(dir.path());
            } catch (...) {
            }
            ::_exit(1);  // the kill did not come
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        expectRecoverable(dir.path(), steps.checkpoint[step], true);
    }
}

TEST_F(CrashConsistencyTest, AFailureAtAnyFileStepReachesTheCallerOnlyFromItsWrites) {
    countSteps();
    // Kept apart from the global, whose `current` the renders below overwrite.
    const StepLog counted = steps;
    for (int step = 0; step < static_cast<int>(counted.kind.size()); ++step) {
        SCOPED_TRACE("failed step " + std::to_string(step));
        test::TempDir dir;
        stepsTaken = 0;
        stepToStop = step;
        stopByKilling = false;
        const FileStep kind = counted.kind[step];
        // Only these two kinds of failure may reach the caller; after a failure of another kind
        // the render must carry on to its end.
        const bool written = kind == FileStep::temporaryWrite || kind == FileStep::rename;
        {
            HookGuard hook(stopAtStep);
            try {
                render(dir.path());
                EXPECT_FALSE(written) << "a failed write was not reported";
            } catch (const Error& e) {
                EXPECT_TRUE(written) << e.what();
                EXPECT_EQ(e.code, "IO_ERROR");
                EXPECT_EQ(std::string(e.what()),
                          kind == FileStep::rename ? "Atomic rename failed" : "Output write failed");
                EXPECT_EQ(steps.current, counted.checkpoint[step]);
            }
        }
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        // A reported failure ends the render at its own checkpoint. An absorbed one lets all four
        // complete, so the last index, 3, is the one to expect.
        expectRecoverable(dir.path(), written ? counted.checkpoint[step] : checkpointCount - 1, false);
    }
}

}  // namespace
}  // namespace vr

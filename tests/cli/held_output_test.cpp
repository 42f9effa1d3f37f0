// A render that holds its output directory keeps every other command out,
// even once its lock file (and the owner record) are removed under it, and
// still ends with the frames and checkpoints of an undisturbed render.

#include "core/canonical.h"
#include "core/control.h"
#include "core/json_io.h"
#include "engine/job/job.h"
#include "support/host_process.h"
#include "support/process.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace vr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Constants in one file are initialised in order of definition, so this one must stay above the
// two paths built from it.
const fs::path examples = VR_EXAMPLES_DIR;
const fs::path package = examples / "turntable";
const fs::path smallJob = examples / "jobs" / "turntable-small.json";

// A render on a thread of this process that stops at its first frame
// announcement (lease held, frame 0 and its checkpoint written) until let go.
class HeldRender {
public:
    explicit HeldRender(const fs::path& output)
        : thread_([this, output] {
              Control control;
              try {
                  render(package, output, load(package / "scene.json"), load(smallJob), nullptr, control,
                         [this](const std::string& kind, const Json&) {
                             // Each completed frame calls hold, but letGo_ stays true once set, so
                             // after the release later frames pass straight through.
                             if (kind == "completedFrame") hold();
                         });
              } catch (...) {
                  // An exception leaving a thread function would end the whole test program, so it
                  // is kept here for finish to report.
                  failure_ = std::current_exception();
              }
              // Reached after success and failure alike. Without held_ set here, a render that
              // threw before its first frame would keep waitUntilHeld waiting for the full 300
              // seconds.
              std::lock_guard lock(mutex_);
              held_ = letGo_ = true;  // a render that failed early holds nothing
              changed_.notify_all();
          }) {}
    // A failed ASSERT leaves the test early with the render still waiting in hold, so it must be
    // let go before the join, or the join would never return. After finish the thread is no longer
    // joinable and the join is skipped.
    ~HeldRender() {
        letGo();
        if (thread_.joinable()) thread_.join();
    }

    // True means the render is waiting in hold or has already ended, so the caller must check
    // separately that a frame was written.
    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 300s, [this] { return held_; });
    }
    void letGo() {
        std::lock_guard lock(mutex_);
        letGo_ = true;
        changed_.notify_all();
    }
    // Lets the render finish; true when it returned normally.
    bool finish() {
        letGo();
        if (thread_.joinable()) thread_.join();
        // Read without the mutex: the join has already made the thread's last write visible.
        return failure_ == nullptr;
    }

private:
    void hold() {
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        // Waiting gives up the mutex, so waitUntilHeld and letGo can take it meanwhile. The
        // predicate also covers a letGo that came before the first frame.
        changed_.wait(lock, [this] { return letGo_; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false, letGo_ = false;
    std::exception_ptr failure_;
    // Declared last so that the mutex, condition variable and flags exist before the thread that
    // uses them starts.
    std::thread thread_;
};

// A wrong exit code is recorded but does not stop the function, so the caller still gets the error
// printed on stderr.
Json errorOf(const test::ProcessResult& result) {
    EXPECT_EQ(result.exitCode, 1);
    return result.err.empty() ? Json() : parse(result.err);
}

// The "diagnostic" payload of a worker session's one job.
Json workerJobError(const fs::path& output) {
    // The handshake comes first because submitJob needs the session id it returns. A refused job
    // fails on its own: the worker keeps running and exits with 0 once its input is closed.
    test::HostProcess host(VANTREL_RENDER, {"worker", package.string(), output.string()});
    host.send(test::command("handshake", "hello", nullptr, {{"clientVersion", "0.6.0"}}));
    const Json session = host.response("hello")["result"]["sessionId"];
    host.send(test::command("submitJob", "job", session, {{"job", load(smallJob)}}));
    const Json diagnostic = host.event("diagnostic")["payload"];
    host.event("jobStateChanged", "failed");
    host.closeInput();
    EXPECT_EQ(host.waitForExit(), 0);
    return diagnostic;
}

// Follows the file name stored in job.json, relative to the directory, instead of looking for the
// highest generation number.
Json newestCheckpoint(const fs::path& dir) {
    return load(dir / load(dir / "job.json").at("manifest").get<std::string>());
}

TEST(HeldOutput, KeepsEveryCommandOutAfterItsLockFileIsRemoved) {
    test::TempDir dir;
    const fs::path reference = dir / "reference", output = dir / "output";
    const std::string program = VANTREL_RENDER;
    ASSERT_EQ(test::runProcess(program, {"render", package.string(), smallJob.string(), reference.string()}).exitCode,
              0);
    Json other = load(smallJob);
    other["jobId"] = "another";
    test::writeFile(dir / "another.json", jcs(other));

    // Declared after dir, so it is destroyed first and its thread has ended before the temporary
    // directory goes.
    HeldRender held(output);
    ASSERT_TRUE(held.waitUntilHeld());
    // Tells a render held at its first frame from one that failed early, for which waitUntilHeld
    // also returns true.
    ASSERT_TRUE(fs::exists(output / "frame_000000.rgba32f"));
    // A newcomer could now create and lock a fresh file of this name, so only the lock on the
    // directory itself still keeps it out.
    fs::remove(output / ".render.lock");

    struct Intruder {
        const char* title;
        bool removeOwnerRecord;
        std::function<Json()> run;  // the error it ends with
        const char* message;
    };
    const std::string locked = "Output directory is locked";
    const Intruder intruders[] = {
        {"a render of the same job", false,
         [&] { return errorOf(test::runProcess(program, {"render", package.string(), smallJob.string(), output.string()})); },
         "Output directory is locked"},
        {"a render of another job, the owner record removed", true,
         [&] {
             return errorOf(
                 test::runProcess(program, {"render", package.string(), (dir / "another.json").string(), output.string()}));
         },
         "Output directory is locked"},
        {"a worker job", false, [&] { return workerJobError(output); }, "Output directory is locked"},
        {"a soak", false,
         [&] { return errorOf(test::runProcess(program, {"soak", package.string(), smallJob.string(), output.string(), "1"})); },
         "Soak output must be a new empty directory"},
    };
    for (const Intruder& intruder : intruders) {
        SCOPED_TRACE(intruder.title);
        // With the record gone, a mismatched job id can no longer turn the other job away; the
        // lock has to. The record is not put back, so the worker and soak cases run without it
        // too.
        if (intruder.removeOwnerRecord) fs::remove(output / ".owner.json");
        // Taken after the removal above and while the render stands still in hold, so a difference
        // can only come from the intruder.
        const auto before = test::snapshot(output);
        const Json error = intruder.run();
        EXPECT_EQ(error["code"], "OUTPUT_BUSY") << error;
        EXPECT_EQ(error["message"], intruder.message);
        EXPECT_EQ(test::snapshot(output), before) << "the intruder changed the directory";
    }

    ASSERT_TRUE(held.finish());
    const std::vector<std::string> names = test::sortedNames(reference, "frame_");
    // Keeps the comparisons below from passing on an empty list.
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(test::sortedNames(output, "frame_"), names);
    for (const std::string& name : names) EXPECT_EQ(read(output / name), read(reference / name)) << name;
    const Json checkpoint = newestCheckpoint(output);
    EXPECT_EQ(checkpoint["state"], "completed");
    // Only the frame lists are compared, since fields such as updatedAt depend on when each render
    // ran.
    EXPECT_EQ(checkpoint["completedFrames"], newestCheckpoint(reference)["completedFrames"]);
    // Ties each recorded hash to the bytes now on disk, which equal records alone would not show.
    for (const Json& frame : checkpoint["completedFrames"])
        EXPECT_EQ(frame["sha256"], sha(read(output / frame["path"].get<std::string>()))) << frame["path"];
}

}  // namespace
}  // namespace vr

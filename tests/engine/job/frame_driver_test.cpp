// Whole renders of a small variant of the bundled example through the frame
// driver: the set-up order, events, stops, resumes and layer requests.

#include "core/canonical.h"
#include "core/json_io.h"
#include "engine/job/frame_files.h"
#include "engine/job/job.h"
#include "engine/job/render_threads.h"
#include "support/expect_error.h"
#include "support/file_identity.h"
#include "support/file_step_gate.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace vr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path examples = VR_EXAMPLES_DIR;

// One call of the event sink, kept as it arrived so that a test can check order and payload after
// the render has returned or thrown.
struct Event {
    std::string kind;
    Json payload;
};

// A copy of the example package and a small job for it, with the events of
// every render into its directory.
struct Example {
    // Declared ahead of the two paths because their initialisers use it: members are initialised
    // in declaration order.
    test::TempDir dir;
    fs::path package = dir / "package";
    // The constructor does not create this directory, which lets the set-up tests check whether a
    // failed render made it.
    fs::path output = dir / "out";
    Json scene;
    Json job;
    std::vector<Event> events;
    Control control;
    // Called for every event before it is recorded; may set stop flags.
    std::function<void(const Event&)> onEvent;

    // The small size keeps renders quick but still needs several tiles: with 16-pixel tiles, 32 x
    // 18 gives 2 columns and 2 rows, the second row only 2 pixels high. Tests change the job
    // further before they render.
    Example() {
        fs::copy(examples / "turntable", package, fs::copy_options::recursive);
        scene = load(package / "scene.json");
        job = load(examples / "jobs" / "turntable-small.json");
        job["width"] = 32;
        job["height"] = 18;
        job["quality"]["spp"] = 1;
        job["frameCount"] = 4;
        job["threads"] = 2;
    }

    // Keeps three things in step: the scene in memory, the package's file and the job's scene
    // hash. Changing only the scene would leave the job with a hash that no longer matches, and
    // the render would end at that check.
    void setScene(const Json& changed) {
        scene = changed;
        atomicWrite(package / "scene.json", jcs(scene));
        job["sceneHash"] = hash(scene);
    }

    // Runs one render into the same output directory, so a second call resumes what the first one
    // left. The recorded events and both stop flags are reset, but onEvent stays set: a test that
    // paused the first run must replace its handler before resuming. If the render throws, the
    // events seen up to then remain readable.
    void render(const Json& request = nullptr) {
        events.clear();
        control.pause = false;
        control.cancel = false;
        // Serialises the sink, so handlers can use plain counters even when events come from
        // several threads. The lock is held while onEvent runs, so a handler must not wait for
        // another event.
        std::mutex mutex;
        // The qualified name is needed because this member function hides the free function of the
        // same name.
        vr::render(package, output, scene, job, request, control, [&](const std::string& kind, const Json& payload) {
            std::lock_guard lock(mutex);
            Event event{kind, payload};
            if (onEvent) onEvent(event);
            events.push_back(std::move(event));
        });
    }

    // The event kinds with every run of "progress" events shown once.
    std::vector<std::string> kinds() const {
        // The number of progress events depends on tiles and shutter samples; folding each run
        // into one entry leaves a sequence that can be compared literally. Two shutter samples of
        // one frame also fold together, as no other event falls between them.
        std::vector<std::string> list;
        for (const Event& event : events)
            if (event.kind != "progress" || list.empty() || list.back() != "progress") list.push_back(event.kind);
        return list;
    }

    Json pointer() const { return load(output / "job.json"); }
    // job.json is only a pointer: its "manifest" entry names the checkpoint file, relative to the
    // output directory, that is current.
    Json lastCheckpoint() const { return load(output / pointer().at("manifest").get<std::string>()); }
};

// Looks at the entry itself without following links, so a dangling link counts as present too.
bool present(const fs::path& path) {
    return fs::exists(fs::symlink_status(path));
}

using test::FileIdentity;
using test::identity;

// Takes the stem from the PNG name: for frame 3, "frame_000003.png" is cut to its first 12
// characters, "frame_000003", before the extension is added. This holds for indices of up to six
// digits.
std::string frameFile(int i, const char* extension) {
    return pngTwinName(floatFrameName(i)).substr(0, 12) + extension;
}

// Each frame contributes one folded progress run and two completedFrame events, the float file's
// and then its PNG twin's.
const std::vector<std::string> fourFrames = {
    "jobStateChanged", "progress", "completedFrame", "completedFrame", "progress", "completedFrame", "completedFrame",
    "progress", "completedFrame", "completedFrame", "progress", "completedFrame", "completedFrame",
    "jobStateChanged", "statistics"};

TEST(FrameDriver, EventSequenceRecordsAndCheckpointsOfAShortJob) {
    Example example;
    // Zero asks for a thread count derived from the hardware; the statistics and the last
    // checkpoint must both report the resolved number, not the zero.
    example.job["threads"] = 0;
    example.render();
    EXPECT_EQ(example.kinds(), fourFrames);
    const std::vector<Event>& events = example.events;
    EXPECT_EQ(events.front().payload, Json({{"state", "rendering"}, {"reason", nullptr}, {"recoverable", false}}));
    const Event& statistics = events.back();
    EXPECT_EQ(statistics.payload.at("frames"), 4);
    EXPECT_EQ(statistics.payload.at("threads"), resolveThreads(0, std::thread::hardware_concurrency()));
    EXPECT_GT(statistics.payload.at("seconds").get<double>(), 0.0);
    EXPECT_EQ(events[events.size() - 2].payload.at("state"), "completed");

    int frame = 0;
    int progressRuns = 0;
    for (std::size_t k = 0; k < events.size(); ++k) {
        if (events[k].kind == "progress") {
            EXPECT_EQ(events[k].payload.at("stage"), "rendering");
            EXPECT_EQ(events[k].payload.at("total"), 4);  // 2 x 2 tiles of 16 pixels
            // Each run counts its tiles from 1 up to 4, so an event with 1 marks the start of a
            // run. Four frames with two shutter samples each give the 8 runs expected below.
            if (events[k].payload.at("completed") == 1) ++progressRuns;
        }
        // Stops only at float records; the twin's record is the very next event, which is why
        // index k + 1 is read below. For an intact sequence that index stays in range, since the
        // state change and the statistics follow the last frame.
        if (events[k].kind != "completedFrame" || events[k].payload.at("format") != "rgba32f") continue;
        const Json& record = events[k].payload;
        const Json& png = events[k + 1].payload;
        EXPECT_EQ(record.at("outputIndex"), frame);
        EXPECT_EQ(record.at("sourceFrame"), frame);
        EXPECT_EQ(record.at("path"), floatFrameName(frame));
        // Four floats of 4 bytes make 16 bytes a pixel, so 32 x 18 pixels take 9216 bytes with no
        // header.
        EXPECT_EQ(record.at("byteLength"), 32 * 18 * 16);
        EXPECT_EQ(record.at("sha256"), sha(read(example.output / floatFrameName(frame))));
        EXPECT_EQ(png.at("path"), frameFile(frame, ".png"));
        EXPECT_EQ(png.at("format"), "png");
        const std::string pngBytes = read(example.output / frameFile(frame, ".png"));
        EXPECT_EQ(png.at("byteLength"), pngBytes.size());
        EXPECT_EQ(png.at("sha256"), sha(pngBytes));
        ++frame;
    }
    EXPECT_EQ(frame, 4);
    EXPECT_EQ(progressRuns, 8) << "one run of progress per shutter sample";

    // One checkpoint at the start, one per frame, one at the end.
    const Json last = example.lastCheckpoint();
    EXPECT_EQ(last.at("state"), "completed");
    // Generations count from 0: the start is 0, the four frames are 1 to 4 and the end is 5.
    EXPECT_EQ(last.at("generation"), 5);
    EXPECT_EQ(last.at("completedFrames").size(), 4u);
    EXPECT_EQ(last.at("resolvedThreads"), statistics.payload.at("threads"));
}

TEST(FrameDriver, EveryIntegratorRendersTheExample) {
    // Collects one hash per integrator; if two of them produced identical frames, the set would
    // hold fewer than three entries.
    std::set<std::string> frames;
    for (const char* version : {"toon-direct-v1.2", "pbr-direct-v1", "standard-direct-v1"}) {
        SCOPED_TRACE(version);
        Example example;
        example.job["frameCount"] = 1;
        example.job["quality"]["integratorVersion"] = version;
        example.render();
        EXPECT_EQ(example.events.back().kind, "statistics");
        frames.insert(sha(read(example.output / floatFrameName(0))));
    }
    EXPECT_EQ(frames.size(), 3u) << "each integrator shades differently";
}

// The cases follow the set-up order: scene rules, job rules, lease, film budget, assets. Each one
// breaks a single step and checks both the error and which files exist by then.
TEST(FrameDriver, SetUpFailuresLeaveOnlyWhatTheirStepMade) {
    struct Case {
        const char* name;
        std::function<void(Example&)> change;
        const char* code;
        const char* message;
        // True from the lease step on, when the output directory and its lock file exist. In the
        // lease case the test creates the directory itself by planting a foreign owner file, and
        // the lock file still appears beside it.
        bool leaseFiles;
    };
    const Case cases[] = {
        {"scene rule",
         [](Example& e) {
             // Repeats the first node, so its ID occurs twice. The job's scene hash is left as it
             // was and no longer fits either, yet the duplicate is the error expected: scene rules
             // are checked before the job is compared with the scene.
             Json scene = e.scene;
             scene["nodes"].push_back(scene["nodes"][0]);
             e.scene = scene;
         },
         "ID_COLLISION", "Duplicate ID", false},
        {"job rule", [](Example& e) { e.job["sceneHash"] = std::string(64, '0'); }, "SOURCE_HASH_MISMATCH",
         "Scene mismatch", false},
        {"lease",
         [](Example& e) { test::writeFile(e.output / ".owner.json", jcs(Json{{"jobId", "someone-else"}})); },
         "JOB_ID_MISMATCH", "Output belongs to another job", true},
        {"film budget",
         [](Example& e) {
             // 8192 x 8193 is 67,117,056 pixels; at 16 bytes each that is 1,073,872,896 bytes, a
             // single row of pixels more than 1 GiB.
             e.job["width"] = 8192;
             e.job["height"] = 8193;
             e.job["frameCount"] = 1;
         },
         "IMPORT_LIMIT_EXCEEDED", "Film exceeds memory budget", true},
        {"asset", [](Example& e) { test::writeFile(e.package / "assets/checker.png", "changed"); },
         "SOURCE_HASH_MISMATCH", "Resource bytes do not match", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Example example;
        c.change(example);
        test::expectError([&] { example.render(); }, c.code, c.message);
        EXPECT_TRUE(example.events.empty());
        EXPECT_EQ(present(example.output / ".render.lock"), c.leaseFiles);
        EXPECT_EQ(present(example.output), c.leaseFiles);
        // Without job.json no checkpoint has been published, so a later run finds nothing to
        // resume.
        EXPECT_FALSE(present(example.output / "job.json"));
    }
}

TEST(FrameDriver, FirstEvaluationFailsBeforeAnyEvent) {
    Example example;
    // A catalogued texture whose bytes verify but do not decode.
    Json scene = example.scene;
    // The text is 12 bytes long. Its real length and hash go into the catalogue below, so the
    // asset check passes and the failure moves on to decoding the texture.
    test::writeFile(example.package / "assets/checker.png", "not an image");
    for (Json& asset : scene["assets"])
        if (asset["id"] == "checker") {
            asset["byteLength"] = 12;
            asset["sha256"] = sha("not an image");
        }
    // Also refreshes the job's scene hash; otherwise the job check would fail first and decoding
    // would not be reached.
    example.setScene(scene);
    EXPECT_THROW(example.render(), Error);
    EXPECT_TRUE(example.events.empty());
    // The owner file shows that the lease had been taken, while the absent job.json shows that the
    // failure came before the first checkpoint.
    EXPECT_TRUE(present(example.output / ".owner.json"));
    EXPECT_FALSE(present(example.output / "job.json"));
}

TEST(FrameDriver, StopsAtEitherCheck) {
    struct Case {
        const char* name;
        bool pause;
        bool cancel;
        bool duringFrame;  // set while frame 2 renders (second check), else after frame 1 (first check)
        const char* state;
    };
    // When both flags are set, cancel wins over pause, as the third case expects.
    const Case cases[] = {
        {"pause at the first check", true, false, false, "paused"},
        {"cancel at the first check", false, true, false, "cancelled"},
        {"both at the first check", true, true, false, "cancelled"},
        {"pause at the second check", true, false, true, "paused"},
        {"cancel at the second check", false, true, true, "cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Example example;
        int pngs = 0;
        example.onEvent = [&](const Event& event) {
            // The increment runs only for PNG records because of the short circuit, so the second
            // one is frame 1's. The count then stays at 2 until frame 2's twin is announced, so
            // progress seen with a count of 2 belongs to frame 2.
            const bool afterFrame1 = event.kind == "completedFrame" && event.payload.at("format") == "png" && ++pngs == 2;
            const bool frame2Renders = event.kind == "progress" && pngs == 2;
            if (c.duringFrame ? frame2Renders : afterFrame1) {
                if (c.pause) example.control.pause = true;
                if (c.cancel) example.control.cancel = true;
            }
        };
        example.render();
        EXPECT_EQ(example.events.back().kind, "jobStateChanged");
        // Only a pause is reported as recoverable; a cancelled job is not.
        EXPECT_EQ(example.events.back().payload,
                  Json({{"state", c.state}, {"reason", nullptr}, {"recoverable", std::string(c.state) == "paused"}}));
        int completed = 0;
        for (const Event& event : example.events) completed += event.kind == "completedFrame";
        // Two finished frames with two files each. For a stop during frame 2 this also shows that
        // its partly rendered result is neither announced nor, as checked below, written.
        EXPECT_EQ(completed, 4);
        EXPECT_TRUE(present(example.output / floatFrameName(1)));
        EXPECT_FALSE(present(example.output / floatFrameName(2)));
        EXPECT_FALSE(present(example.output / frameFile(2, ".png")));
        const Json last = example.lastCheckpoint();
        EXPECT_EQ(last.at("state"), c.state);
        EXPECT_EQ(last.at("completedFrames").size(), 2u);
    }
}

TEST(FrameDriver, ResumeAfterAPauseReloadsAndAnnouncesTheFinishedFrames) {
    Example example;
    int pngs = 0;
    // Sets the flag while frame 1's PNG is being announced, so the run stops with frames 0 and 1
    // complete.
    example.onEvent = [&](const Event& event) {
        if (event.kind == "completedFrame" && event.payload.at("format") == "png" && ++pngs == 2)
            example.control.pause = true;
    };
    example.render();
    const Json paused = example.lastCheckpoint();
    ASSERT_EQ(paused.at("state"), "paused");
    // Identities are taken before the resume, because equal contents alone would not show whether
    // a file had been written again.
    const FileIdentity frame0 = identity(example.output / floatFrameName(0));
    const FileIdentity png1 = identity(example.output / frameFile(1, ".png"));

    // The resumed run's first checkpoint continues the chain with the
    // finished frames; it is on disk when the first frame is announced.
    const std::uint64_t pausedGeneration = paused.at("generation");
    Json first;
    // Acts on the first completedFrame event and then ignores the rest, since the loaded manifest
    // is no longer null.
    example.onEvent = [&](const Event& event) {
        if (event.kind != "completedFrame" || !first.is_null()) return;
        char name[64];
        // The generation is padded to 12 digits: if the pause left generation 3, this opens
        // job.g000000000004.json.
        std::snprintf(name, sizeof name, "job.g%012llu.json", static_cast<unsigned long long>(pausedGeneration + 1));
        first = load(example.output / name);
    };
    example.render();
    // The four completedFrame events before any progress are frames 0 and 1, reloaded and
    // announced again with both files. Progress appears only for frames 2 and 3.
    const std::vector<std::string> resumed = {"jobStateChanged", "completedFrame", "completedFrame", "completedFrame",
                                              "completedFrame", "progress", "completedFrame", "completedFrame",
                                              "progress", "completedFrame", "completedFrame", "jobStateChanged",
                                              "statistics"};
    EXPECT_EQ(example.kinds(), resumed);
    EXPECT_EQ(example.events.back().payload.at("frames"), 4);
    EXPECT_EQ(identity(example.output / floatFrameName(0)), frame0) << "reloaded frames keep their files";
    EXPECT_EQ(identity(example.output / frameFile(1, ".png")), png1);

    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first.at("state"), "rendering");
    EXPECT_EQ(first.at("completedFrames"), paused.at("completedFrames"));
    EXPECT_EQ(first.at("createdAt"), paused.at("createdAt"));
    // Links the resumed run to the paused checkpoint: each manifest names the content hash of the
    // one before it.
    EXPECT_EQ(first.at("previousManifestHash"), paused.at("contentHash"));
    const Json last = example.lastCheckpoint();
    EXPECT_EQ(last.at("generation"), pausedGeneration + 6);  // start, four frames, end
    EXPECT_EQ(last.at("state"), "completed");
}

TEST(FrameDriver, AFinishedJobResumesWithoutRenderingOrRewriting) {
    Example example;
    example.render();
    // Holds the identities of all eight files, float and PNG, so that a rewrite with the same
    // bytes would be noticed as well.
    std::map<std::string, FileIdentity> before;
    for (int i = 0; i < 4; ++i)
        for (const std::string& name : {floatFrameName(i), frameFile(i, ".png")})
            before[name] = identity(example.output / name);
    example.render();
    // With every frame reloaded no tile is rendered, yet the statistics still count all four
    // frames.
    for (const Event& event : example.events) EXPECT_NE(event.kind, "progress");
    EXPECT_EQ(example.events.back().payload.at("frames"), 4);
    for (const auto& [name, id] : before) EXPECT_EQ(identity(example.output / name), id) << name;
}

TEST(FrameDriver, DamagedCheckpointsStartTheJobAgainAboveEveryGeneration) {
    Example example;
    example.job["frameCount"] = 1;
    example.render();
    std::uint64_t newest = 0;
    for (const auto& entry : fs::directory_iterator(example.output)) {
        const std::string name = entry.path().filename();
        if (!name.starts_with("job.g")) continue;
        Json manifest = load(entry.path());
        // The highest generation has to be collected before the files are altered, as the new run
        // is expected to number its checkpoints from there.
        newest = std::max(newest, manifest.at("generation").get<std::uint64_t>());
        // The state is changed but the stored content hash is not, so every manifest in the
        // directory fails verification and none can serve as the point to resume from.
        manifest["state"] = "paused";  // no longer matches its content hash
        atomicWrite(entry.path(), jcs(manifest));
    }
    Json first;  // this run's first checkpoint, still on disk when the frame is announced
    example.onEvent = [&](const Event& event) {
        char name[64];
        std::snprintf(name, sizeof name, "job.g%012llu.json", static_cast<unsigned long long>(newest + 1));
        if (event.kind == "completedFrame" && first.is_null()) first = load(example.output / name);
    };
    example.render();
    // The progress run shows that the frame was rendered anew, although its intact files from the
    // first run still lay in the directory.
    EXPECT_EQ(example.kinds(), (std::vector<std::string>{"jobStateChanged", "progress", "completedFrame",
                                                         "completedFrame", "jobStateChanged", "statistics"}));
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first.at("state"), "rendering");
    EXPECT_EQ(first.at("previousManifestHash"), nullptr);  // a new chain
    EXPECT_TRUE(first.at("completedFrames").empty());
    // The start, the one frame and the end take the three generations after the old maximum, so
    // the new manifests do not share a file name with the damaged ones.
    EXPECT_EQ(example.lastCheckpoint().at("generation"), newest + 3);
}

TEST(FrameDriver, AReloadedFileChangedSinceTheResumeCheckIsRenderedAgain) {
    for (const bool truncate : {false, true}) {
        SCOPED_TRACE(truncate ? "shorter" : "other bytes");
        Example example;
        example.render();
        const std::string original = read(example.output / floatFrameName(1));
        example.onEvent = [&](const Event& event) {
            // The "rendering" state change is the moment between the resume check and the reload,
            // which makes it the place to alter the file.
            if (event.kind != "jobStateChanged" || event.payload.at("state") != "rendering") return;
            // After the checkpoint store accepted the frame, before it is reloaded.
            std::string changed = truncate ? original.substr(0, 100) : original;
            // Flips one bit in the second float of the first pixel. The size stays 9216 bytes, so
            // only the content hash can reveal the change; the truncated variant, cut to 100
            // bytes, already differs in length.
            if (!truncate) changed[7] ^= 0x40;
            atomicWrite(example.output / floatFrameName(1), changed);
        };
        example.render();
        // Frame 0 is reloaded, frame 1 is rendered again after its progress run, and frames 2 and
        // 3 are reloaded. One bad file does not discard the frames after it.
        EXPECT_EQ(example.kinds(),
                  (std::vector<std::string>{"jobStateChanged", "completedFrame", "completedFrame", "progress",
                                            "completedFrame", "completedFrame", "completedFrame", "completedFrame",
                                            "completedFrame", "completedFrame", "jobStateChanged", "statistics"}));
        // Rendering is repeatable, so the new file has exactly the bytes of the original, and the
        // checkpoint records the same hash.
        EXPECT_EQ(sha(read(example.output / floatFrameName(1))), sha(original));
        EXPECT_EQ(example.lastCheckpoint().at("completedFrames")[1].at("sha256"), sha(original));
    }
}

TEST(FrameDriver, PlantedLinksNeverRedirectAWrite) {
    Example example;
    test::TempDir outside;
    // Covers final names and temporary names alike, since a write that opened a planted temporary
    // through its link would change the outside file just as well.
    const std::vector<std::string> names = {floatFrameName(0), frameFile(0, ".png"),     "live.png",
                                            "live.json",       floatFrameName(1) + ".tmp", "live.png.tmp"};
    for (const std::string& name : names) {
        test::writeFile(outside / name, "outside");
        fs::create_directories(example.output);
        fs::create_symlink(outside / name, example.output / name);
    }
    example.render();
    for (const std::string& name : names) {
        EXPECT_EQ(read(outside / name), "outside") << name;
        // A final name must end as a regular file that took the link's place. Temporary names are
        // left out, as a finished write has renamed its temporary away.
        if (!name.ends_with(".tmp")) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(example.output / name))) << name;
        }
    }
}

// The live preview's writer runs beside the passes, yet the render returns
// only once it has written the last pass's snapshot: the finished last frame.
TEST(FrameDriver, TheLivePreviewEndsOnTheLastFrame) {
    Example example;
    example.job["threads"] = 0;
    example.render();
    const std::string png = read(example.output / "live.png");
    // The preview must match the twin byte for byte, so it cannot be a snapshot from an earlier
    // shutter sample or a half-finished pass.
    EXPECT_EQ(png, read(example.output / frameFile(3, ".png")));
    const Json live = load(example.output / "live.json");
    EXPECT_EQ(live.at("outputIndex"), 3);
    EXPECT_EQ(live.at("completedTiles"), 4);
    EXPECT_EQ(live.at("sha256"), sha(png));
}

// The live preview's writer fails once the frame's float file was written,
// or once that write failed too: either way the live failure is reported, as
// when the pass wrote the preview itself, and the frame is not recorded.
TEST(FrameDriver, AFailedLiveWriteFailsTheRenderBeforeItsFrameIsRecorded) {
    for (bool floatFails : {false, true}) {
        SCOPED_TRACE(floatFails ? "the float file fails too" : "the float file is written");
        Example example;
        // The gate tells the two writers apart by thread: the float file is written on the thread
        // that called render, the preview on another.
        const std::thread::id renderThread = std::this_thread::get_id();
        // Set by the first progress event and read by the gate on other threads, hence atomic.
        // Until then all steps pass, so the first checkpoint is written normally.
        std::atomic<bool> armed{false};
        std::promise<void> floatWritten;
        // Holds the preview's writer back until the float file reaches its rename, which fixes the
        // order of the two failures.
        std::shared_future<void> floatDone = floatWritten.get_future().share();
        bool floatSeen = false;
        test::FileStepGate gate([&](FileStep step) {
            // Removal steps are let through even when armed, because the check for leftover
            // temporaries at the end depends on clean-up working.
            if (!armed || step == FileStep::remove || step == FileStep::quarantine) return true;
            if (std::this_thread::get_id() != renderThread) {  // the live preview's writer
                if (step != FileStep::temporaryWrite) return true;
                // The wait is bounded so that a render which never reaches the float file's rename
                // ends in a failed check and not in a hang.
                floatDone.wait_for(std::chrono::seconds(10));
                return false;
            }
            // floatSeen is touched only on the render thread and needs no lock. It also keeps
            // set_value to a single call, since a second one would throw.
            if (step != FileStep::rename || floatSeen) return true;
            floatSeen = true;  // the first rename after the first tile: the float file's
            floatWritten.set_value();
            return !floatFails;
        });
        example.onEvent = [&](const Event& event) { armed = armed || event.kind == "progress"; };
        // The message tells which failure was reported: a failed temporary write gives this one,
        // while the float file's failed rename would give "Atomic rename failed".
        test::expectError([&] { example.render(); }, "IO_ERROR", "Output write failed");
        EXPECT_EQ(example.kinds(), (std::vector<std::string>{"jobStateChanged", "progress"}));
        EXPECT_TRUE(example.lastCheckpoint().at("completedFrames").empty());
        // The float file may stay on disk without being recorded; the checkpoint above still lists
        // no completed frame.
        EXPECT_EQ(present(example.output / floatFrameName(0)), !floatFails);
        for (const auto& entry : fs::directory_iterator(example.output))
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
}

// Layer requests: a plan file (and a state set) written into the package.
struct LayerExample : Example {
    // Writes the plan, and the state set if there is one, and builds the request from the same
    // text so that file and asset entry agree. The request is made from the job as it stands, so
    // change the job before calling this.
    Json writeRequest(const Json& plan, const Json& stateSet = nullptr) {
        const std::string planText = jcs(plan);
        atomicWrite(package / "host/plan.json", planText);
        Json stateAsset = nullptr;
        if (!stateSet.is_null()) {
            const std::string setText = jcs(stateSet);
            atomicWrite(package / "host/states.json", setText);
            stateAsset = test::integrationAsset("host/states.json", setText);
        }
        return test::layerRequest(job, plan, test::integrationAsset("host/plan.json", planText), stateAsset);
    }
};

using test::hostFramePlan;
using test::planSample;

TEST(FrameDriver, LayerRequestPlanHashAndReferences) {
    LayerExample example;
    Json request = example.writeRequest(hostFramePlan({planSample(0, 0, 0.1)}));
    // Well formed as a hash but not that of the plan, so the request passes the form check and
    // fails on the comparison.
    request["integration"]["framePlanHash"] = std::string(64, 'e');
    test::expectError([&] { example.render(request); }, "FRAME_PLAN_MISMATCH", "Host plan hash");
    EXPECT_TRUE(example.events.empty());
    EXPECT_FALSE(present(example.output / "job.json"));

    // The wrong hash is still in place, yet the missing entry is what gets reported: the request's
    // form is checked before its plan is compared.
    request.erase("hostFramePlanAsset");
    test::expectError([&] { example.render(request); }, "SCHEMA_INVALID", "Invalid layer request");
    EXPECT_TRUE(example.events.empty());
}

TEST(FrameDriver, AMissingPlannedSampleStopsFrameZeroAfterItsFirstSample) {
    // The job takes two shutter samples per frame. The array plans only the first, so the second
    // is missing; an object or a number in place of the array plans nothing, so even the first is
    // missing.
    for (const Json& samples : {Json::array({planSample(0, 0, 0.1)}), Json(Json::object()), Json(7)}) {
        LayerExample example;
        const Json plan = hostFramePlan(samples);
        const bool firstSampleRenders = samples.is_array();
        test::expectError([&] { example.render(example.writeRequest(plan)); }, "FRAME_PLAN_MISMATCH",
                          "Missing planned sample");
        ASSERT_FALSE(example.events.empty());
        EXPECT_EQ(example.events.front().kind, "jobStateChanged");
        // Two kinds when the first sample rendered (state change, progress), one when the lookup
        // failed before any tile.
        EXPECT_EQ(example.kinds().size(), firstSampleRenders ? 2u : 1u);
        EXPECT_FALSE(present(example.output / floatFrameName(0)));
    }
}

TEST(FrameDriver, LayerSamplesAndPlannedTimesRenderTheSameScene) {
    LayerExample sampled;
    sampled.job["frameCount"] = 1;
    // The planned time of 5.0 is a decoy: with the "layerSample" scope the request's own 0.3 must
    // be used, or the comparison with the planned render below would fail.
    Json request = sampled.writeRequest(hostFramePlan({planSample(0, 0, 5.0)}));
    request["integration"]["scope"] = "layerSample";
    request["sampleTimeSeconds"] = 0.3;
    sampled.render(request);
    EXPECT_EQ(sampled.events.back().kind, "statistics");

    LayerExample planned;
    planned.job["frameCount"] = 1;
    // Both shutter samples are planned at 0.3, so the frame shows one instant without motion blur
    // and can equal the single layer sample.
    planned.render(planned.writeRequest(hostFramePlan({planSample(0, 0, 0.3), planSample(0, 1, 0.3)})));
    EXPECT_EQ(sha(read(planned.output / floatFrameName(0))), sha(read(sampled.output / floatFrameName(0))));

    // An evaluated state replaces the scene: without the pedestal it differs.
    LayerExample evaluated;
    evaluated.job["frameCount"] = 1;
    // Only the evaluated state gets this scene; the package keeps the original, so a differing
    // frame proves that the state was used.
    Json hidden = evaluated.scene;
    for (Json& node : hidden["nodes"])
        if (node["id"] == "pedestal") node["visible"] = false;
    const Json plan = hostFramePlan({planSample(0, 0, 0.3), planSample(0, 1, 0.3)});
    // A state is matched by output index, shutter index and time, and carries the hash of the plan
    // it was evaluated for.
    auto state = [&](int shutter) {
        return Json{{"outputIndex", 0}, {"shutterIndex", shutter}, {"sampleTimeSeconds", 0.3}, {"scene", hidden},
                    {"framePlanHash", hash(plan)}};
    };
    evaluated.render(evaluated.writeRequest(plan, {{"states", {state(0), state(1)}}}));
    EXPECT_NE(sha(read(evaluated.output / floatFrameName(0))), sha(read(planned.output / floatFrameName(0))));

    // A state whose time differs in the last bit does not match.
    LayerExample mismatched;
    Json off = state(1);
    // The next double above 0.3, the smallest possible difference, so times have to match exactly
    // with no tolerance. State 0 is left correct, which puts the failure at the second shutter
    // sample.
    off["sampleTimeSeconds"] = std::nextafter(0.3, 1.0);
    test::expectError([&] { mismatched.render(mismatched.writeRequest(plan, {{"states", {state(0), off}}})); },
                      "FRAME_PLAN_MISMATCH", "Missing evaluated state");
}

TEST(FrameDriver, ACameraNodeMissingFromTheEvaluatedSceneFails) {
    LayerExample example;
    Json withoutCamera = example.scene;
    Json nodes = Json::array();
    for (const Json& node : withoutCamera["nodes"])
        if (node["id"] != "camera-rig") nodes.push_back(node);
    withoutCamera["nodes"] = nodes;
    Json tracks = Json::array();
    // The camera's tracks go as well; left in, they would target a node that no longer exists and
    // could fail for that reason instead.
    for (const Json& track : withoutCamera["tracks"])
        if (track["targetNodeId"] != "camera-rig") tracks.push_back(track);
    withoutCamera["tracks"] = tracks;
    Json request = example.writeRequest(hostFramePlan({planSample(0, 0, 0.2)}));
    request["integration"]["scope"] = "layerSample";
    request["sampleTimeSeconds"] = 0.2;
    // The state travels in the request itself here and not in a file. Its plan hash is not the
    // plan's, yet the error expected is the missing camera.
    request["evaluatedState"] = {{"outputIndex", 0}, {"shutterIndex", 0}, {"sampleTimeSeconds", 0.2},
                                 {"scene", withoutCamera}, {"framePlanHash", std::string(64, 'a')}};
    test::expectError([&] { example.render(request); }, "REFERENCE_MISSING", "Camera node missing");
}

}  // namespace
}  // namespace vr

// Worker jobs driven through the pipes: flow control of leased frames,
// stops during a frame wait, failures, layer requests and hosts that stop
// reading or go away.
#include "core/canonical.h"
#include "core/json_io.h"
#include "support/fixtures.h"
#include "support/host_process.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace vr {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::command;

const fs::path examples = VR_EXAMPLES_DIR;

// Gives each test its own copy of the package, since several tests change it, and a worker that
// has answered the handshake. A test sends commands with ask, waits for events through `host`,
// gives back each leased frame with release so that the next can come, and ends with finish. `job`
// may be changed before it is submitted.
struct WorkerJobTest : ::testing::Test {
    test::TempDir dir;
    fs::path package = dir / "package", output = dir / "output";
    // Declared after `dir`, so it is destroyed first, before the temporary directory goes.
    std::unique_ptr<test::HostProcess> host;
    std::string session;
    Json job = load(examples / "jobs/turntable-small.json");
    // Not reset by start, so request ids stay distinct within a test even across several workers.
    int requests = 0;

    void SetUp() override {
        fs::copy(examples / "turntable", package, fs::copy_options::recursive);
        start();
    }

    // May be called again within a test. The new host is built first, and the assignment then
    // destroys the old one. The session id is replaced too, so later commands go to the new
    // session.
    void start(std::uint64_t fileSizeBytes = 0) {
        host = std::make_unique<test::HostProcess>(
            VANTREL_RENDER, std::vector<std::string>{"worker", package.string(), output.string()}, fileSizeBytes);
        // The handshake has no session to name yet; its answer supplies the id that ask puts into
        // the commands after it.
        host->send(command("handshake", "hello", nullptr, {{"clientVersion", "0.6.0"}}));
        session = host->response("hello")["result"]["sessionId"];
    }

    // Waits for the answer with the same id, such as "pause-2". An error answer is returned like
    // any other, so callers have to look at its "error" member.
    Json ask(const std::string& name, const Json& payload = Json::object()) {
        std::string id = name + "-" + std::to_string(++requests);
        host->send(command(name, id, session, payload));
        return host->response(id);
    }

    Json release(std::uint64_t generation) {
        return ask("frameConsumed", {{"bufferId", "frame0"}, {"bufferGeneration", generation}});
    }

    // Generation 2 is ".frames/frame0-2.vrf6". The generation is part of the name, so successive
    // leases of the one buffer use different files.
    fs::path leased(std::uint64_t generation) const {
        return output / (".frames/frame0-" + std::to_string(generation) + ".vrf6");
    }

    // The state of the newest checkpoint generation on disk.
    std::string newestCheckpointState() const {
        // Names are compared as text, which matches the order of the generations as long as their
        // numbers have the same width. Without a checkpoint the result is an empty string.
        std::string newest;
        for (const auto& entry : fs::directory_iterator(output)) {
            std::string name = entry.path().filename().string();
            if (name.starts_with("job.g") && name.ends_with(".json") && name > newest) newest = name;
        }
        return newest.empty() ? "" : load(output / newest)["state"].get<std::string>();
    }

    // Kinds of the events received so far, in order of arrival. Answers share the same stream and
    // are left out because they have no eventId.
    std::vector<std::string> eventKinds() const {
        std::vector<std::string> kinds;
        for (const std::string& line : host->lines()) {
            Json j = parse(line);
            if (j.contains("eventId")) kinds.push_back(j["kind"]);
        }
        return kinds;
    }

    // Closing the input is the regular way to end a session. The transcript is checked after the
    // exit, when no more lines can follow.
    void finish() {
        host->closeInput();
        EXPECT_EQ(host->waitForExit(), 0) << host->errorText();
        host->checkTranscript();
    }

    // The job as a composition layer's: canonical float output and an integration record.
    Json layerJob(const std::string& scope, const Json& plan) {
        Json layered = job;
        layered["output"]["format"] = "rgba32fSequence";
        layered["output"]["background"] = "transparent";
        layered["output"]["bitDepth"] = 32;
        layered["integration"] = test::layerIntegration(job["jobId"]);
        // Ties the job to one plan: another plan needs a new layered job, not just a new request.
        layered["integration"]["framePlanHash"] = hash(plan);
        layered["integration"]["scope"] = scope;
        // A single sample also has to say which host frame it belongs to; the chained assignment
        // sets both fields to 0.
        if (scope == "layerSample") layered["integration"]["hostOutputIndex"] = layered["integration"]["hostSourceFrame"] = 0;
        return layered;
    }

    // Stores the plan in the package and describes it from the same text, so that file and request
    // agree byte for byte. Changing the file afterwards breaks that agreement.
    Json layerRequest(const Json& layered, const Json& plan) {
        std::string text = jcs(plan);
        test::writeFile(package / "host/plan.json", text);
        Json request = test::layerRequest(layered, plan, test::integrationAsset("host/plan.json", text), nullptr);
        // The request must carry the very integration record of its job, so the helper's own is
        // replaced.
        request["integration"] = layered["integration"];
        return request;
    }
};

// Planned times for every frame and shutter step of the small job.
Json planFor(const Json& job) {
    Json samples = Json::array();
    for (int frame = 0; frame < job["frameCount"].get<int>(); ++frame)
        for (int step = 0; step < job["quality"]["shutter"]["steps"].get<int>(); ++step)
            samples.push_back(test::planSample(frame, step, 0.1 * frame + 0.01 * step));
    return test::hostFramePlan(samples);
}

std::uint64_t littleEndian(const std::string& bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    // Goes from the last byte down, so the first ends up lowest: the bytes 10 02 (hex) give 0x0210
    // = 528. The cast keeps bytes from 0x80 up from being sign-extended over the rest.
    for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

TEST_F(WorkerJobTest, HandsOverOneFrameAtATime) {
    Json queued = ask("submitJob", {{"job", job}});
    EXPECT_EQ(queued["result"], Json({{"jobId", "turntable-small"}, {"state", "queued"}}));
    host->event("jobStateChanged", "rendering");

    const int frames = job["frameCount"];
    for (int generation = 1; generation <= frames; ++generation) {
        Json finalFrame = host->event("finalFrame");
        const Json& metadata = finalFrame["payload"];
        EXPECT_EQ(finalFrame["jobId"], "turntable-small");
        EXPECT_EQ(metadata["bufferGeneration"], generation);
        EXPECT_EQ(metadata["outputIndex"], generation - 1);

        // The leased file: header, the event's metadata text, then the float file.
        std::string bytes = read(leased(generation));
        std::string text = jcs(metadata);
        // A single digit is appended to five zeros, so this name holds for jobs of at most ten
        // frames.
        std::string payload = read(output / ("frame_00000" + std::to_string(generation - 1) + ".rgba32f"));
        EXPECT_EQ(bytes.substr(0, 4), "VRF6");
        // Bytes 4 to 7 hold the length of the metadata text, bytes 8 to 15 that of the float file,
        // and the text begins at 16. Comparing everything from there on also rules out trailing
        // bytes.
        EXPECT_EQ(littleEndian(bytes, 4, 4), text.size());
        EXPECT_EQ(littleEndian(bytes, 8, 8), payload.size());
        EXPECT_EQ(bytes.substr(16), text + payload);

        // Nothing more happens while the frame is leased.
        std::size_t before = host->lineCount();
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(host->lineCount(), before);
        // The file must be gone by the time the answer arrives, so the next check needs no
        // waiting.
        EXPECT_EQ(release(generation)["result"], Json({{"released", true}}));
        EXPECT_FALSE(fs::exists(leased(generation)));
    }
    host->event("jobStateChanged", "completed");

    // The statistics went to "metrics.json" instead, without a line feed.
    std::string metrics;
    // The file may appear a little after the "completed" event, so it is looked for up to 100
    // times, 20 ms apart, which is about two seconds.
    for (int i = 0; i < 100 && metrics.empty(); ++i, std::this_thread::sleep_for(20ms))
        if (fs::exists(output / "metrics.json")) metrics = read(output / "metrics.json");
    EXPECT_EQ(jcs(parse(metrics)), metrics);
    EXPECT_EQ(parse(metrics)["frames"], frames);

    std::vector<std::string> kinds = eventKinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "completedFrame"), 0);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "statistics"), 0);
    // "queued" is answered before the job's first event.
    std::vector<std::string> lines = host->lines();
    // Finds the answer by its exact canonical text. If it were missing, the iterator would be at
    // the end and the comparison below would fail.
    auto queuedAt = std::find(lines.begin(), lines.end(), jcs(queued));
    auto firstEvent = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return parse(l).contains("eventId"); });
    EXPECT_LT(queuedAt, firstEvent);

    Json again = job;
    again["jobId"] = "another";
    // A worker takes one job in its lifetime, even after that job has completed. The error names
    // the job it holds, not the one refused.
    Json busy = ask("submitJob", {{"job", again}});
    EXPECT_EQ(busy["error"]["code"], "OUTPUT_BUSY");
    EXPECT_EQ(busy["error"]["message"], "Worker already has a job");
    EXPECT_EQ(busy["error"]["jobId"], "turntable-small");
    finish();
}

TEST_F(WorkerJobTest, StopsDuringAFrameWait) {
    struct Stop {
        const char* name;
        const char* state;
        bool sessionEnds;
    } stops[] = {{"end of input", "paused", true},
                 {"shutdown", "paused", true},
                 {"pause", "paused", false},
                 {"cancel", "cancelled", false}};
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        fs::remove_all(output);
        start();
        ask("submitJob", {{"job", job}});
        EXPECT_EQ(host->event("finalFrame")["payload"]["bufferGeneration"], 1);
        // End of input is no command and has no answer to check. Of the three commands, shutdown
        // is the one that takes no job id.
        if (std::string(stop.name) == "end of input")
            host->closeInput();
        else
            EXPECT_TRUE(ask(stop.name, stop.name == std::string("shutdown") ? Json::object() : Json({{"jobId", "turntable-small"}}))["error"].is_null());
        host->event("jobStateChanged", stop.state);
        if (stop.sessionEnds) {
            EXPECT_EQ(host->waitForExit(), 0);
        }
        // Where the session goes on, this is read straight after the state event, so the
        // checkpoint must be on disk before the event is sent.
        EXPECT_EQ(newestCheckpointState(), stop.state);
        // Stopping does not take the frame away from the host: the leased file stays until it is
        // released, even if the worker has exited.
        EXPECT_TRUE(fs::exists(leased(1)));
        if (!stop.sessionEnds) {
            // The lease outlives the job: a later release still works.
            EXPECT_EQ(release(1)["result"], Json({{"released", true}}));
            EXPECT_FALSE(fs::exists(leased(1)));
            finish();
        }
        host->checkTranscript();
    }
}

TEST_F(WorkerJobTest, ReportsRenderFailuresAsEvents) {
    // Without its assets the scene still opens, but the render cannot load it.
    fs::remove_all(package / "assets");
    ask("submitJob", {{"job", job}});
    Json diagnostic = host->event("diagnostic");
    Json failed = host->event("jobStateChanged", "failed");
    // Consecutive ids: no other event may come between the diagnostic and the state change it
    // explains, and both carry the same message.
    EXPECT_EQ(failed["eventId"].get<int>(), diagnostic["eventId"].get<int>() + 1);
    EXPECT_EQ(diagnostic["jobId"], "turntable-small");
    EXPECT_EQ(diagnostic["payload"]["jobId"], "turntable-small");
    EXPECT_EQ(failed["payload"]["reason"], diagnostic["payload"]["message"]);
    EXPECT_EQ(failed["payload"]["recoverable"], false);
    finish();
}

// A write past the file-size limit fails the job, not the process: the
// session reports it and serves the next command.
TEST_F(WorkerJobTest, AFileSizeLimitFailsTheJobAndTheSessionGoesOn) {
    // A pixel takes 16 bytes, four floats of 4 bytes. A frame of 100 x 50 would need 80,000 bytes
    // and the limit would be 79,999, so the float file fails on its last byte.
    start(job["width"].get<std::uint64_t>() * job["height"].get<std::uint64_t>() * 16 - 1);  // short of a float frame
    ask("submitJob", {{"job", job}});
    Json diagnostic = host->event("diagnostic");
    EXPECT_EQ(diagnostic["payload"]["code"], "IO_ERROR");
    EXPECT_EQ(diagnostic["payload"]["message"], "Output write failed");
    host->event("jobStateChanged", "failed");
    // Any command would do here; a regular answer shows that the process outlived the failed
    // write.
    EXPECT_TRUE(ask("capabilities")["error"].is_null());
    finish();
    // A write that fails half way must not leave its temporary file behind.
    for (const auto& entry : fs::recursive_directory_iterator(output))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// A ".frames" that is a link or no directory fails the job at its first frame,
// and nothing outside OUTPUT is created, changed or removed.
TEST_F(WorkerJobTest, AFramesEntryThatIsNoDirectoryOfTheOutputFailsTheJob) {
    struct Planted {
        const char* title;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*plant)(const fs::path& frames, const fs::path& outside);
    };
    const Planted planted[] = {
        {"a link to an empty directory",
         [](const fs::path& frames, const fs::path& outside) { fs::create_directory_symlink(outside, frames); }},
        {"a link to a directory holding a leased frame's name",
         [](const fs::path& frames, const fs::path& outside) {
             // The name the first lease would use. A worker that followed the link would overwrite
             // this file, and the snapshot would show it.
             test::writeFile(outside / "frame0-1.vrf6", "outside");
             fs::create_directory_symlink(outside, frames);
         }},
        {"a regular file", [](const fs::path& frames, const fs::path&) { test::writeFile(frames, "not a directory"); }},
    };
    for (const Planted& plant : planted) {
        SCOPED_TRACE(plant.title);
        test::TempDir outside;
        fs::remove_all(output);
        fs::create_directories(output);
        plant.plant(output / ".frames", outside.path());
        // Taken after planting, because a case may put a file there itself, and before the worker
        // starts.
        const auto outsideBefore = test::snapshot(outside.path());
        start();
        ask("submitJob", {{"job", job}});
        Json diagnostic = host->event("diagnostic");
        EXPECT_EQ(diagnostic["payload"]["code"], "IO_ERROR");
        EXPECT_EQ(diagnostic["payload"]["message"], "Output write failed");
        host->event("jobStateChanged", "failed");
        const std::vector<std::string> kinds = eventKinds();
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "finalFrame"), 0);
        finish();
        // Compared after finish, when the process has exited and can change nothing more.
        EXPECT_EQ(test::snapshot(outside.path()), outsideBefore);
    }
}

TEST_F(WorkerJobTest, RefusesAFrameLargerThanTheLeaseBudget) {
    // 4096 x 2049 pixels of 16 bytes are just over 128 MiB; an empty stage
    // keeps so many pixels quick to render.
    Json scene = load(package / "scene.json");
    Json kept = Json::array();
    for (const Json& node : scene["nodes"])
        if (node["assetId"].is_null()) kept.push_back(node);
    scene["nodes"] = kept;
    Json tracks = Json::array();
    // Tracks of the dropped nodes have to go too, or they would point at nodes the scene no longer
    // has.
    for (const Json& track : scene["tracks"])
        if (std::any_of(kept.begin(), kept.end(), [&](const Json& n) { return n["id"] == track["targetNodeId"]; }))
            tracks.push_back(track);
    scene["tracks"] = tracks;
    // The reduced scene is handed over in the session; the package's scene file is not changed.
    // The job must then carry the hash of the new scene.
    ASSERT_TRUE(ask("openScene", {{"scene", scene}})["error"].is_null());
    job["sceneHash"] = hash(scene);
    job["quality"]["integratorVersion"] = "standard-direct-v1";
    job["width"] = 4096;
    // One row too many: 4096 * 2048 * 16 is exactly 134,217,728 bytes, or 128 MiB, and the extra
    // row adds 65,536.
    job["height"] = 2049;
    job["frameCount"] = 1;
    job["threads"] = 0;
    job["quality"]["spp"] = 1;
    job["quality"]["shutter"]["steps"] = 1;
    ask("submitJob", {{"job", job}});
    // The longer wait leaves time for more than eight million pixels.
    Json diagnostic = host->event("diagnostic", "", 300s);
    EXPECT_EQ(diagnostic["payload"]["code"], "FRAME_LAYOUT_INVALID");
    Json failed = host->event("jobStateChanged", "failed");
    EXPECT_EQ(failed["eventId"].get<int>(), diagnostic["eventId"].get<int>() + 1);
    // The refusal comes before the lease directory is made, not after a file has been started in
    // it.
    EXPECT_FALSE(fs::exists(output / ".frames"));
    finish();
}

TEST_F(WorkerJobTest, LayerRequestsAnnounceArtifactsAfterEachRelease) {
    const Json plan = planFor(job);
    for (const std::string scope : {"layerFrame", "layerSample"}) {
        SCOPED_TRACE(scope);
        fs::remove_all(output);
        start();
        Json layered = layerJob(scope, plan);
        Json request = layerRequest(layered, plan);
        if (scope == "layerSample") {
            // A sample request states its own time and shutter step, where a frame request leaves
            // them out.
            request["sampleTimeSeconds"] = 0.25;
            request["shutterIndex"] = 0;
        }
        Json queued = ask(scope == "layerFrame" ? "renderLayerFrame" : "renderLayerSample", {{"request", request}});
        ASSERT_TRUE(queued["error"].is_null()) << queued;
        for (int generation = 1; generation <= job["frameCount"].get<int>(); ++generation) {
            Json metadata = host->event("finalFrame")["payload"];
            EXPECT_EQ(metadata["requestId"], "request-1");
            EXPECT_EQ(metadata["framePlanHash"], hash(plan));
            // Frames follow the job's 24 per second, not the times in the plan: generation 3 is
            // frame 2, at 2 / 24 = 0.083 seconds. A sample keeps the requested 0.25 for each
            // generation.
            double time = scope == "layerSample" ? 0.25 : (generation - 1) / 24.0;
            EXPECT_DOUBLE_EQ(metadata["timeSeconds"].get<double>(), time);
            // Nothing is announced before the release.
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(eventKinds().back(), "finalFrame");
            release(generation);
            // The order matters: the float file is announced first, then the PNG.
            Json floatArtifact = host->event("artifactReady")["payload"];
            Json pngArtifact = host->event("artifactReady")["payload"];
            EXPECT_EQ(floatArtifact["mimeType"], "application/octet-stream");
            EXPECT_EQ(pngArtifact["mimeType"], "image/png");
            for (const Json& artifact : {floatArtifact, pngArtifact}) {
                EXPECT_EQ(artifact["outputIndex"], generation - 1);
                EXPECT_EQ(artifact["requestId"], "request-1");
                EXPECT_DOUBLE_EQ(artifact["sampleTimeSeconds"].get<double>(), time);
                std::string name = "frame_00000" + std::to_string(generation - 1) +
                                   (artifact["mimeType"] == "image/png" ? ".png" : ".rgba32f");
                EXPECT_EQ(artifact["sha256"], sha(read(output / name)));
                // The id hashes job id, file name and content hash with a zero byte between them.
                // The separators are built as strings of length one because a "\0" literal would
                // append nothing.
                EXPECT_EQ(artifact["artifactId"], sha("turntable-small" + std::string(1, '\0') + name +
                                                      std::string(1, '\0') + artifact["sha256"].get<std::string>()));
            }
        }
        host->event("jobStateChanged", "completed");
        finish();
    }
}

TEST_F(WorkerJobTest, RefusesAPlanChangedAfterTheRequest) {
    const Json plan = planFor(job);
    Json request = layerRequest(layerJob("layerFrame", plan), plan);
    // A trailing space leaves the JSON value the same but changes the bytes, so the refusal shows
    // that the file's exact content counts.
    test::writeFile(package / "host/plan.json", jcs(plan) + " ");
    Json refused = ask("renderLayerFrame", {{"request", request}});
    EXPECT_FALSE(refused["error"].is_null());
    EXPECT_EQ(refused["error"]["jobId"], "turntable-small");
    const std::vector<std::string> kinds = eventKinds();
    // The request is turned down before it becomes a job, so no state change is ever reported.
    EXPECT_TRUE(std::find(kinds.begin(), kinds.end(), "jobStateChanged") == kinds.end());
    finish();
}

TEST_F(WorkerJobTest, HostThatStopsReadingLosesNothing) {
    ask("submitJob", {{"job", job}});
    host->event("finalFrame");
    host->pauseReading();
    // Far more answers than the pipe holds, the frame release among them.
    const int commands = 400;
    // The worker has to go on taking commands while its answers pile up unread. The release goes
    // in half way, just before "caps-200", so it too is handled while nobody reads.
    for (int i = 0; i < commands; ++i) {
        if (i == commands / 2)
            host->send(command("frameConsumed", "release-1", session, {{"bufferId", "frame0"}, {"bufferGeneration", 1}}));
        host->send(command("capabilities", "caps-" + std::to_string(i), session, Json::object()));
    }
    // Gives the answers time to fill the pipe before reading starts again.
    std::this_thread::sleep_for(500ms);
    host->resumeReading();
    for (int i = 0; i < commands; ++i) {
        if (i == commands / 2) {
            EXPECT_EQ(host->response("release-1")["result"], Json({{"released", true}}));
        }
        EXPECT_TRUE(host->response("caps-" + std::to_string(i))["error"].is_null()) << i;
    }
    // Generation 1 was received before the pause and released within the burst, so the remaining
    // frames start at 2.
    for (int generation = 2; generation <= job["frameCount"].get<int>(); ++generation) {
        host->event("finalFrame");
        release(generation);
    }
    host->event("jobStateChanged", "completed");
    finish();
}

TEST_F(WorkerJobTest, HostThatGoesAwayDuringAFrameWaitEndsTheSession) {
    ask("submitJob", {{"job", job}});
    host->event("finalFrame");
    host->closeOutput();
    // The input stays open, so it is the closed output that must end the session. Answering this
    // release is what makes the worker write to a pipe without a reader.
    host->send(command("frameConsumed", "release-1", session, {{"bufferId", "frame0"}, {"bufferGeneration", 1}}));
    EXPECT_EQ(host->waitForExit(), 0) << host->errorText();
    EXPECT_EQ(newestCheckpointState(), "paused");
    // The release was carried out although its answer could not be delivered.
    EXPECT_FALSE(fs::exists(leased(1)));
}

// Malformed and hostile lines, each answered once with its error, in order.
TEST_F(WorkerJobTest, AnswersHostileLinesOneByOneThenRunsAJob) {
    // The brackets balance, so this is well-formed JSON and only its depth can be the reason for
    // refusing it.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    Json longKey = test::validScene();
    longKey["nodes"][0][std::string(30000, 'k')] = 1;
    struct Hostile {
        std::string line;
        std::string code;
        bool schemaMismatch;  // "Schema mismatch at " with no pointer
    };
    // Lines marked false are refused before the command schema is applied; those marked true are
    // readable JSON that is no valid command. The line with the zero byte gives its length, 9,
    // because a string built from the literal alone would stop at that byte.
    const std::vector<Hostile> kinds = {
        {"not json", "SCHEMA_INVALID", false},
        {"{\"a\":1,\"a\":1}", "SCHEMA_INVALID", false},
        {deep, "SCHEMA_INVALID", false},
        {"[1e400]", "SCHEMA_INVALID", false},
        {std::string("{\"a\":\"\0\"}", 9), "SCHEMA_INVALID", false},
        {"{\"a\":\"\xff\xfe\"}", "SCHEMA_INVALID", false},
        {"\"\xc3\x28\"", "SCHEMA_INVALID", false},
        {"{}", "SCHEMA_INVALID", true},
        {"[]", "SCHEMA_INVALID", true},
        {jcs(command("unknownCommand", "x", nullptr, Json::object())), "SCHEMA_INVALID", true},
        {jcs(command("pause", "x", nullptr, Json::object())), "SCHEMA_INVALID", true},
        {jcs(command("pause", "x", nullptr, {{"jobId", 7}})), "SCHEMA_INVALID", true},
        {jcs(command("pause", "", nullptr, {{"jobId", "j"}})), "SCHEMA_INVALID", true},
        {jcs(command("pause", std::string(129, 'r'), nullptr, {{"jobId", "j"}})), "SCHEMA_INVALID", true},
        {jcs(command("pause", "a\tb", nullptr, {{"jobId", "j"}})), "SCHEMA_INVALID", true},
        {jcs(command("capabilities", "x", nullptr, {{"extra", 1}})), "SCHEMA_INVALID", true},
        {jcs(command("openScene", "x", nullptr, {{"scene", longKey}})), "SCHEMA_INVALID", true},
        {"", "SCHEMA_INVALID", false},
    };
    const std::size_t total = 10000;
    std::string stream;
    for (std::size_t i = 0; i < total; ++i) stream += kinds[i % kinds.size()].line + "\n";
    // Written from a second thread so that answers can be checked while lines are still going out.
    std::thread writer([&] { host->sendRaw(stream); });
    for (std::size_t i = 0; i < total; ++i) {
        const Hostile& expected = kinds[i % kinds.size()];
        // Takes the next answer with a real error. The default makes a missing "error" count as
        // null, so the handshake's answer is passed over.
        auto answer = host->waitFor([](const Json& j) { return j.is_object() && !j.value("error", Json()).is_null(); });
        ASSERT_TRUE(answer.has_value()) << i;
        // Null even for lines that carried a request id, such as "x": a refused line is matched to
        // its answer by order alone.
        EXPECT_TRUE((*answer)["requestId"].is_null()) << i;
        const Json& error = (*answer)["error"];
        ASSERT_EQ(error["code"], expected.code) << i;
        if (expected.schemaMismatch) {
            EXPECT_EQ(error["message"], "Schema mismatch at ") << i;
            EXPECT_TRUE(error["sourcePointer"].is_null()) << i;
        }
    }
    writer.join();
    // One answer for each line and one for the handshake, so no line was answered twice and no
    // event slipped in.
    EXPECT_EQ(host->lineCount(), total + 1);
    // After ten thousand refusals the same session must still render a whole job.
    ask("submitJob", {{"job", job}});
    for (int generation = 1; generation <= job["frameCount"].get<int>(); ++generation) {
        EXPECT_EQ(host->event("finalFrame")["payload"]["bufferGeneration"], generation);
        release(generation);
    }
    host->event("jobStateChanged", "completed");
    finish();
}

}  // namespace
}  // namespace vr

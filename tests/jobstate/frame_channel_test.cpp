/*
 * Tests the hand-over of rendered frames as leased files: `frame` writes a file below ".frames",
 * announces it to a sink, and waits until `consumed` names the same buffer and generation or a
 * pause or cancel flag is set. The fixture's sink records the events under a mutex. Tests release
 * a lease either inside the sink, on the thread that called `frame`, or from the test's thread
 * once the event has arrived. `configure` has to come before the first frame, as it sets the
 * scene, the job and the optional layer request. Generations start at 1, and refused frames must
 * not use one up.
 */
#include "jobstate/frame_channel.h"

#include "checkpoint_inputs.h"
#include "core/canonical.h"
#include "core/file_step.h"
#include "core/json_io.h"
#include "jobstate/manifest.h"
#include "support/expect_error.h"
#include "support/file_step_gate.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace vr {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A channel with a recording sink; `onEvent` runs inside the sink, on the
// thread that called `frame`.
struct ChannelTest : ::testing::Test {
    // The package holds what a request refers to; the output directory receives frame files and
    // leases. Members are built in declaration order, so these, `control` and the sink's state
    // must stay above `channel`, which is constructed from them.
    test::TempDir package, output;
    Control control;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<std::string, Json>> events;
    std::function<void(const std::string&, const Json&)> onEvent;
    FrameChannel channel{package.path(), output.path(), "native_0123456789abcdef01234567", control,
                         [this](const std::string& kind, const Json& payload) {
                             // Runs without the mutex and before the event is stored. A callback
                             // may therefore call `consumed`, and a test that sees the event in
                             // `events` knows that the callback has finished.
                             if (onEvent) onEvent(kind, payload);
                             std::lock_guard lock(mutex);
                             events.emplace_back(kind, payload);
                             arrived.notify_all();
                         }};
    Json scene = test::validScene();
    Json job = test::validJob(scene);

    // Writes the float (or PNG) file of output frame `index` and returns its record.
    Json frameFile(std::uint64_t index, const std::string& format = "rgba32f") {
        return test::writeFrame(output.path(), job, index, format);
    }

    // A layer request whose host frame plan is a file of the package.
    Json layerRequest(const std::string& scope) {
        std::string plan = R"({"samples":[]})";
        // The record below takes its length and digest from this same string, so the asset matches
        // its file until a test alters one of them.
        test::writeFile(package / "plan.json", plan);
        Json integration = test::layerIntegration(job["jobId"]);
        integration["scope"] = scope;
        integration["hostOutputIndex"] = 4;
        integration["hostSourceFrame"] = 9;
        // Changes the fixture's own job as well as the one in the request, so `configure` has to
        // be given `job` after this call, not a copy made before it.
        job["integration"] = integration;
        return {{"requestId", "request-1"},
                {"shutterIndex", 0},
                {"sampleTimeSeconds", 2.25},
                {"job", job},
                {"hostFramePlanAsset",
                 {{"assetId", "plan"},
                  {"path", "plan.json"},
                  {"byteLength", plan.size()},
                  {"sha256", sha(plan)},
                  {"mediaType", "application/octet-stream"}}}};
    }

    void releaseOnFinalFrame() {
        onEvent = [this](const std::string& kind, const Json& payload) {
            // Other kinds are passed over: a lease can be released only once, and a second attempt
            // is refused with an error.
            if (kind == "finalFrame") channel.consumed("frame0", payload["bufferGeneration"]);
        };
    }

    std::vector<std::string> kinds() {
        std::lock_guard lock(mutex);
        std::vector<std::string> result;
        for (const auto& event : events) result.push_back(event.first);
        return result;
    }

    void waitForEvents(std::size_t count) {
        std::unique_lock lock(mutex);
        // The limit turns a missing event into a failed test instead of a hang. Comparing with >=
        // keeps the wait from missing its count when several events arrive together.
        ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return events.size() >= count; }));
    }

    fs::path leased(std::uint64_t generation) {
        return output / (".frames/frame0-" + std::to_string(generation) + ".vrf6");
    }
};

// Starts at the last byte and shifts upwards: the four bytes 10 02 00 00 (hex) give 0x0210, which
// is 528. The cast to unsigned char matters for bytes from 0x80 up, which could otherwise be
// negative and set all the higher bits.
std::uint64_t littleEndian(const std::string& bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

TEST_F(ChannelTest, LeasesEachFloatFrameUntilReleased) {
    channel.configure(scene, job, nullptr);
    Json record = frameFile(0);
    std::string fileBytes;
    onEvent = [&](const std::string& kind, const Json& payload) {
        // The file lasts only until the release, so its bytes have to be copied here, inside the
        // sink, for the checks that follow.
        fileBytes = read(leased(1));
        channel.consumed("frame0", payload["bufferGeneration"]);
        EXPECT_FALSE(fs::exists(leased(1))) << kind;
    };
    channel.frame(record);
    channel.frame(frameFile(0, "png"));  // without a request a PNG record does nothing

    ASSERT_EQ(kinds(), std::vector<std::string>{"finalFrame"});
    const Json& metadata = events[0].second;
    std::string text = jcs(metadata);
    std::string payload = read(output / "frame_000000.rgba32f");
    // The fixed header takes 16 bytes: a 4-byte mark, a 4-byte text length and an 8-byte payload
    // length. The metadata text and the pixels follow without padding.
    ASSERT_EQ(fileBytes.size(), 16 + text.size() + payload.size());
    EXPECT_EQ(fileBytes.substr(0, 4), "VRF6");
    EXPECT_EQ(littleEndian(fileBytes, 4, 4), text.size());
    EXPECT_EQ(littleEndian(fileBytes, 8, 8), payload.size());
    // The stored text must be the canonical form of the announced metadata, byte for byte, so a
    // reader of the file and a listener to the event see the same values.
    EXPECT_EQ(fileBytes.substr(16, text.size()), text);
    EXPECT_EQ(fileBytes.substr(16 + text.size()), payload);

    EXPECT_EQ(metadata["bufferGeneration"], 1);
    EXPECT_EQ(metadata["bufferId"], "frame0");
    EXPECT_EQ(metadata["sessionId"], "native_0123456789abcdef01234567");
    EXPECT_EQ(metadata["jobId"], job["jobId"]);
    EXPECT_EQ(metadata["payloadBytes"], payload.size());
    // Four 4-byte floats make 16 bytes a pixel, with no padding at the end of a row; a width of 64
    // gives a stride of 1024.
    EXPECT_EQ(metadata["rowStrideBytes"], job["width"].get<int>() * 16);
    EXPECT_EQ(metadata["framePlanHash"], hash(framePlanIdentity(scene, job)));
    EXPECT_TRUE(metadata["nativeFramePlanHash"].is_null());
    EXPECT_TRUE(metadata["requestId"].is_null());
    EXPECT_TRUE(metadata["shutterIndex"].is_null());

    // The next frame takes the next generation.
    releaseOnFinalFrame();
    channel.frame(frameFile(1));
    EXPECT_EQ(events.back().second["bufferGeneration"], 2);
    EXPECT_DOUBLE_EQ(events.back().second["timeSeconds"].get<double>(), 1.0 / 24);
}

TEST_F(ChannelTest, RefusesReleasesOfNoOutstandingLease) {
    channel.configure(scene, job, nullptr);
    // Generation 0 is never handed out, so it must not be mistaken for a lease while none is
    // outstanding.
    test::expectError([&] { channel.consumed("frame0", 0); }, "RESOURCE_NOT_READY", "Buffer lease is not outstanding");
    control.pause = true;  // the wait ends at once and leaves generation 1 outstanding
    channel.frame(frameFile(0));
    // With generation 1 of "frame0" outstanding, these try the wrong buffer, an earlier generation
    // and a later one. None may end the lease or delete its file.
    for (auto [id, generation] : {std::pair{"frame1", 1}, {"frame0", 0}, {"frame0", 2}})
        test::expectError([&] { channel.consumed(id, generation); }, "RESOURCE_NOT_READY",
                          "Buffer lease is not outstanding");
    EXPECT_TRUE(fs::exists(leased(1)));
    channel.consumed("frame0", 1);
    EXPECT_FALSE(fs::exists(leased(1)));
    test::expectError([&] { channel.consumed("frame0", 1); }, "RESOURCE_NOT_READY", "Buffer lease is not outstanding");
}

TEST_F(ChannelTest, RefusesPayloadsThatDifferFromTheirRecord) {
    channel.configure(scene, job, nullptr);
    Json record = frameFile(0);
    // Each copy departs from the real record in one member, so each refusal can be traced to that
    // member.
    Json longer = record, digest = record, oversized = record;
    longer["byteLength"] = record["byteLength"].get<std::uint64_t>() + 1;
    digest["sha256"] = std::string(64, '0');
    // One byte more than 128 MiB, which is 134217728.
    oversized["byteLength"] = 134217729;
    for (const Json& bad : {longer, digest, oversized})
        test::expectError([&] { channel.frame(bad); }, "FRAME_LAYOUT_INVALID",
                          "Binary channel payload exceeds lease budget or differs from file");
    EXPECT_TRUE(events.empty());
    // No generation was taken by the refused frames.
    releaseOnFinalFrame();
    channel.frame(record);
    EXPECT_EQ(events.at(0).second["bufferGeneration"], 1);
}

TEST_F(ChannelTest, PauseOrCancelEndsTheWaitAndKeepsTheLease) {
    for (std::atomic<bool>* flag : {&control.pause, &control.cancel}) {
        // The flag from the previous round must be cleared, or the next frame would end its wait
        // before the flag under test is set.
        control.pause = control.cancel = false;
        channel.configure(scene, job, nullptr);
        // Events pile up over both rounds. Without this offset the second round would be satisfied
        // by the first round's event and could set the flag before its own frame was announced.
        std::size_t before = events.size();
        std::thread jobThread([&] { channel.frame(frameFile(0)); });
        waitForEvents(before + 1);
        // Read from the event because the same channel serves both rounds and the number need not
        // be 1 in the second.
        std::uint64_t generation = events.back().second["bufferGeneration"];
        // Only a store, with no notification to the channel: the wait has to look at the flag by
        // itself, or the join below would hang.
        flag->store(true, std::memory_order_release);
        jobThread.join();  // within one 50 ms slice
        EXPECT_TRUE(fs::exists(leased(generation)));

        // The lease is still outstanding: a further frame is refused and takes no generation.
        *flag = false;
        test::expectError([&] { channel.frame(frameFile(1)); }, "OUTPUT_BUSY", "Previous frame lease is still outstanding");
        channel.consumed("frame0", generation);
        EXPECT_FALSE(fs::exists(leased(generation)));
    }
}

TEST_F(ChannelTest, ReleaseFromAnotherThreadWakesTheWait) {
    channel.configure(scene, job, nullptr);
    std::thread jobThread([&] { channel.frame(frameFile(0)); });
    waitForEvents(1);
    // The job thread may still be leaving the sink or may already be waiting. The release must end
    // the call in both cases, so it cannot depend on a wake-up that nobody is yet there to
    // receive.
    channel.consumed("frame0", 1);
    jobThread.join();
    EXPECT_FALSE(fs::exists(leased(1)));
}

// A ".frames" planted as a link must not carry leased files out of the output
// directory, and one that is no directory cannot hold them: the frame fails
// before it takes a generation, and nothing outside changes.
TEST_F(ChannelTest, AFramesEntryThatIsNoDirectoryOfTheOutputFailsTheFrame) {
    // `plant` puts an entry at `frames`, where the channel expects its directory; `outside` stands
    // for a place that has to remain untouched.
    struct Planted {
        const char* title;
        void (*plant)(const fs::path& frames, const fs::path& outside);
    };
    const Planted planted[] = {
        {"a link to an empty directory", [](const fs::path& frames, const fs::path& outside) {
             fs::create_directory_symlink(outside, frames);
         }},
        {"a link to a directory holding a leased frame's name", [](const fs::path& frames, const fs::path& outside) {
             // This is the name the first lease would get, so a write that followed the link would
             // replace the content and show up in the snapshot.
             test::writeFile(outside / "frame0-1.vrf6", "outside");
             fs::create_directory_symlink(outside, frames);
         }},
        {"a link to a missing directory", [](const fs::path& frames, const fs::path& outside) {
             fs::create_directory_symlink(outside / "missing", frames);
         }},
        {"a regular file", [](const fs::path& frames, const fs::path&) { test::writeFile(frames, "not a directory"); }},
        {"a FIFO", [](const fs::path& frames, const fs::path&) { ASSERT_EQ(::mkfifo(frames.c_str(), 0600), 0); }},
    };
    channel.configure(scene, job, nullptr);
    // Written before the snapshots are taken, so the frame's own file belongs to the expected
    // content of the output directory.
    const Json record = frameFile(0);
    control.pause = true;  // a frame let through must not wait for a release
    for (const Planted& plant : planted) {
        SCOPED_TRACE(plant.title);
        test::TempDir outside;
        plant.plant(output / ".frames", outside.path());
        // Taken after planting, so the planted entries belong to the state that must be preserved,
        // and a channel that removed or replaced the entry would fail the comparison.
        const auto outsideBefore = test::snapshot(outside.path());
        const auto insideBefore = test::snapshot(output.path());
        test::expectError([&] { channel.frame(record); }, "IO_ERROR", "Output write failed");
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(test::snapshot(outside.path()), outsideBefore);
        EXPECT_EQ(test::snapshot(output.path()), insideBefore);
        // Removes a link itself, not the directory it points to, and clears the name for the next
        // case.
        fs::remove(output / ".frames");
    }
    // None of the refused frames took a generation.
    control.pause = false;
    releaseOnFinalFrame();
    channel.frame(record);
    EXPECT_EQ(events.at(0).second["bufferGeneration"], 1);
    // symlink_status does not follow links, so a link to a directory would not pass as a directory
    // here.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(output / ".frames")));
}

// A file step gate that holds a leased file's write until the test opens it.
struct HeldWrite {
    std::mutex mutex;
    std::condition_variable changed;
    bool writing = false, open = false;

    bool hold(FileStep step) {
        if (step != FileStep::temporaryWrite) return true;
        std::unique_lock lock(mutex);
        writing = true;
        changed.notify_all();
        // The predicate handles a spurious wake-up as well as an `open` set before the wait
        // begins. Since `open` is never reset, later writes pass straight through.
        changed.wait(lock, [this] { return open; });
        return true;
    }
};

// A leased file of up to 128 MiB takes a while to write; the worker's main
// thread, answering "frameConsumed", must not wait for it meanwhile.
TEST_F(ChannelTest, AReleaseIsAnsweredWhileAFrameIsWritten) {
    channel.configure(scene, job, nullptr);
    // Made before the gate is installed: a write held on this thread could never finish, because
    // this thread is the one that opens the gate.
    const Json record = frameFile(0);
    control.pause = true;  // the frame does not wait for its release
    HeldWrite held;
    {
        const test::FileStepGate gate([&held](FileStep step) { return held.hold(step); });
        std::thread jobThread([&] { channel.frame(record); });
        bool writing = false;
        {
            std::unique_lock lock(held.mutex);
            writing = held.changed.wait_for(lock, 10s, [&] { return held.writing; });
        }
        // An EXPECT, because an ASSERT would return while jobThread is still joinable, and
        // destroying such a thread ends the whole process.
        EXPECT_TRUE(writing);
        // Not outstanding until it is written: refused, and at once.
        std::future<void> release;
        if (writing) {
            // Tried on a thread of its own, so that a release stuck behind the write shows as a
            // timeout. The test can then still open the gate and let both threads finish.
            release = std::async(std::launch::async, [&] {
                test::expectError([&] { channel.consumed("frame0", 1); }, "RESOURCE_NOT_READY",
                                  "Buffer lease is not outstanding");
            });
            EXPECT_EQ(release.wait_for(10s), std::future_status::ready) << "the release waited behind the write";
        }
        {
            // Reached even when a check above has failed, since the join below needs the held
            // write to go on.
            std::lock_guard lock(held.mutex);
            held.open = true;
        }
        held.changed.notify_all();
        jobThread.join();
        if (release.valid()) release.wait();
    }
    EXPECT_EQ(kinds(), std::vector<std::string>{"finalFrame"});
    // The same release that was refused during the write now succeeds; the pause ended the frame's
    // wait but left its lease outstanding.
    channel.consumed("frame0", 1);
    EXPECT_FALSE(fs::exists(leased(1)));
}

TEST_F(ChannelTest, LayerFrameRequestAnnouncesBothFilesAfterTheRelease) {
    Json request = layerRequest("layerFrame");
    channel.configure(scene, job, request);
    releaseOnFinalFrame();
    Json floatRecord = frameFile(1), pngRecord = frameFile(1, "png");
    channel.frame(floatRecord);
    // A PNG record is announced as an artifact only. It gets no "finalFrame" and so no lease that
    // would need a release.
    channel.frame(pngRecord);
    ASSERT_EQ(kinds(), (std::vector<std::string>{"finalFrame", "artifactReady", "artifactReady"}));

    const std::string planHash = job["integration"]["framePlanHash"];
    const Json& metadata = events[0].second;
    EXPECT_EQ(metadata["framePlanHash"], planHash);
    EXPECT_EQ(metadata["nativeFramePlanHash"], planHash);
    EXPECT_EQ(metadata["requestId"], "request-1");
    EXPECT_EQ(metadata["shutterIndex"], 0);
    // In this scope the time comes from the output frame, index 1 at 24 frames per second, and not
    // from the request's sampleTimeSeconds of 2.25.
    EXPECT_DOUBLE_EQ(metadata["timeSeconds"].get<double>(), 1.0 / 24);

    for (auto [index, record, mime, format] : {std::tuple{1, floatRecord, "application/octet-stream", "RGBA32F_LE"},
                                              std::tuple{2, pngRecord, "image/png", "RGBA8"}}) {
        const Json& artifact = events[index].second;
        // The NUL bytes keep the three parts apart, so that "a" with "bc" and "ab" with "c" give
        // different ids. They are appended as characters; a "\0" string literal would add nothing.
        std::string identity = job["jobId"].get<std::string>() + '\0' + record["path"].get<std::string>() + '\0' +
                               record["sha256"].get<std::string>();
        EXPECT_EQ(artifact["artifactId"], sha(identity));
        EXPECT_EQ(artifact["mimeType"], mime);
        EXPECT_EQ(artifact["pixelFormat"], format);
        EXPECT_EQ(artifact["sha256"], record["sha256"]);
        EXPECT_EQ(artifact["childJobId"], job["jobId"]);
        EXPECT_EQ(artifact["requestId"], "request-1");
        EXPECT_DOUBLE_EQ(artifact["sampleTimeSeconds"].get<double>(), 1.0 / 24);
    }
}

TEST_F(ChannelTest, LayerSampleRequestUsesItsOwnTimeAndSamplePlan) {
    Json request = layerRequest("layerSample");
    channel.configure(scene, job, request);
    releaseOnFinalFrame();
    channel.frame(frameFile(0));
    const Json& metadata = events.at(0).second;
    EXPECT_EQ(metadata["timeSeconds"], 2.25);
    // In this scope the native hash covers this object, which ties the host's plan to one sample,
    // instead of repeating the host's hash as "layerFrame" does.
    Json plan = {{"schemaVersion", "0.6.0"},
                 {"sourceRevision", job["integration"]["sourceRevision"]},
                 {"hostFramePlanHash", job["integration"]["framePlanHash"]},
                 {"hostOutputIndex", 4},
                 {"hostSourceFrame", 9},
                 {"shutterIndex", 0},
                 {"sampleTimeSeconds", 2.25},
                 {"width", job["width"]},
                 {"height", job["height"]}};
    EXPECT_EQ(metadata["nativeFramePlanHash"], hash(plan));
    EXPECT_EQ(events.at(1).second["sampleTimeSeconds"], 2.25);

    // A layer sample needs every index of its sample plan.
    job["integration"]["hostOutputIndex"] = nullptr;
    // The request holds its own copy of the job, which the change above does not reach.
    request["job"] = job;
    channel.configure(scene, job, request);
    // `configure` accepts the null index; the mismatch appears only when a frame needs the sample
    // plan.
    test::expectError([&] { channel.frame(frameFile(1)); }, "SCHEMA_INVALID", "Schema mismatch at /hostOutputIndex");
}

TEST_F(ChannelTest, ConfigureRefusesAnUnverifiedPlan) {
    Json request = layerRequest("layerFrame");
    // Has the form of a digest but does not belong to the plan file, so the refusal has to come
    // from comparing it with the content.
    request["hostFramePlanAsset"]["sha256"] = std::string(64, 'f');
    EXPECT_THROW(channel.configure(scene, job, request), Error);
    request = layerRequest("layerFrame");
    test::writeFile(package / "plan.json", "{not json}");
    // The text is 10 bytes long. With length and digest both matching, only the attempt to parse
    // the plan is left to fail.
    request["hostFramePlanAsset"]["byteLength"] = 10;
    request["hostFramePlanAsset"]["sha256"] = sha("{not json}");
    EXPECT_THROW(channel.configure(scene, job, request), Error);
}

}  // namespace
}  // namespace vr

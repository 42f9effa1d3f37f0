// The live preview's writer thread: passes never wait for it, it always ends
// on the newest snapshot, and its failures reach the render's thread.

#include "render_scene.h"

#include "core/canonical.h"
#include "core/json_io.h"
#include "support/expect_error.h"
#include "support/file_step_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace vr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::expectError;
using test::renderFrame;

// A grey backdrop filling a 40 x 20 frame: 6 tiles, each a progress point.
struct Backdrop {
    test::ScenePackage package;
    Json job;
    Backdrop() {
        Json grey = test::material("grey");
        grey["family"] = "unlit";
        grey["baseColor"] = {0.5, 0.5, 0.5};
        package.addMaterial(grey);
        package.addMesh("wall", test::quad(20, 20));
        package.addNode("wall-node", "wall", "grey");
        job = test::renderJob(package.scene, 40, 20);
    }
};

// A live preview writer whose first write waits at its first file step until
// `release`; the steps of every write are counted.
struct HeldWriter {
    std::promise<void> holding, open;
    std::shared_future<void> opened = open.get_future().share();
    bool released = false;
    std::atomic<int> renames{0};
    std::atomic<int> temporaryWrites{0};
    test::FileStepGate gate{[this](FileStep step) {
        if (step == FileStep::rename) ++renames;
        if (step == FileStep::temporaryWrite && temporaryWrites++ == 0) {
            holding.set_value();
            opened.wait();
        }
        return true;
    }};
    LivePreview live;  // last: joined before the gate goes

    ~HeldWriter() { release(); }
    void waitUntilHeld() {
        EXPECT_EQ(holding.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    void release() {
        if (!released) open.set_value();
        released = true;
    }
    int written() const { return renames / 2; }  // each write renames "live.png", then "live.json"
};

Json withJobId(Json job, const char* id) {
    job["jobId"] = id;
    return job;
}

void expectLiveFiles(const fs::path& output, const Film& film, const Json& job, int completedTiles) {
    const std::string png = read(output / "live.png");
    EXPECT_EQ(png, encodeDisplayImage(film, job.at("width"), job.at("height"), displaySettings(job)));
    const Json live = load(output / "live.json");
    EXPECT_EQ(live.at("jobId"), job.at("jobId"));
    EXPECT_EQ(live.at("completedTiles"), completedTiles);
    EXPECT_EQ(live.at("sha256"), sha(png));
    EXPECT_EQ(live.at("byteLength"), png.size());
}

// A pass whose snapshot the writer holds: the next passes claim while it is busy.
struct HeldLivePreview : ::testing::Test {
    Backdrop scene;
    Engine engine{scene.package.root(), scene.package.scene};
    test::TempDir output;
    HeldWriter held;

    void SetUp() override {
        renderFrame(engine, withJobId(scene.job, "first"), 1, output.path(), nullptr, &held.live);
        held.waitUntilHeld();
    }
    test::FrameRender pass(const Json& job, int threads) {
        return renderFrame(engine, job, threads, output.path(), nullptr, &held.live);
    }
};

TEST_F(HeldLivePreview, APassEndsWithoutWaitingAndItsLastSnapshotLands) {
    const Json job = withJobId(scene.job, "second");
    const auto frame = pass(job, 1);
    EXPECT_EQ(held.renames, 0) << "a pass waited for a live write";
    EXPECT_TRUE(held.live.busy());
    held.release();
    held.live.settle();
    EXPECT_EQ(held.written(), 2) << "the held snapshot and the last tile's; no other claim while the writer was busy";
    expectLiveFiles(output.path(), frame.film, job, 6);
    EXPECT_EQ(load(output / "live.json").at("regions"), Json::parse(R"([{"x":32,"y":16,"width":8,"height":4}])"));
}

TEST_F(HeldLivePreview, ANewerSnapshotReplacesOneNotYetStarted) {
    pass(withJobId(scene.job, "second"), 2);
    const Json job = withJobId(scene.job, "third");
    const auto frame = pass(job, 2);
    held.release();
    held.live.settle();
    EXPECT_EQ(held.written(), 2) << "the held snapshot and the third pass's last";
    expectLiveFiles(output.path(), frame.film, job, 6);
}

TEST(LivePreview, AFailedWriteReachesTheRendersThread) {
    Backdrop scene;
    Engine engine(scene.package.root(), scene.package.scene);
    test::TempDir output;
    test::FileStepGate refuseRenames([](FileStep step) { return step != FileStep::rename; });
    // In the pass or when the pass's previews are awaited ...
    expectError([&] { renderFrame(engine, scene.job, 1, output.path()); }, "IO_ERROR", "Atomic rename failed");
    // ... and in the next claim once the writer has failed.
    LivePreview live;
    live.submit({output.path(), Film(40 * 20), 40, 20, displaySettings(scene.job), {{"jobId", "earlier"}}});
    expectError([&] { live.settle(); }, "IO_ERROR", "Atomic rename failed");
    expectError([&] { renderFrame(engine, scene.job, 2, output.path(), nullptr, &live); }, "IO_ERROR",
                "Atomic rename failed");
    for (const auto& entry : fs::directory_iterator(output.path())) ADD_FAILURE() << "left " << entry.path();
}

}  // namespace
}  // namespace vr

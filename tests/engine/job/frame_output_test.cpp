// A finished frame's tail: the twin is encoded beside the float file's write,
// yet a failed write ends the tail as the files' order would.

#include "core/canonical.h"
#include "core/json_io.h"
#include "engine/job/checkpoint_chain.h"
#include "engine/job/frame_files.h"
#include "engine/job/frame_output.h"
#include "engine/job/job.h"
#include "support/expect_error.h"
#include "support/file_step_gate.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace vr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path examples = VR_EXAMPLES_DIR;

TEST(FrameTail, AFailedWriteEndsItInTheFilesOrderAndLeavesNoTemporary) {
    struct Case {
        FileStep step;
        int occurrence;  // of that step in the tail: 1 the float file's, 2 the twin's
        const char* message;
        // The frame files that remain once the tail has failed. A failure on the twin leaves the
        // float file, which was already complete.
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {FileStep::temporaryWrite, 1, "Output write failed", {}},
        {FileStep::rename, 1, "Atomic rename failed", {}},
        {FileStep::temporaryWrite, 2, "Output write failed", {"frame_000000.rgba32f"}},
        {FileStep::rename, 2, "Atomic rename failed", {"frame_000000.rgba32f"}},
    };
    const Json scene = load(examples / "turntable" / "scene.json");
    Json job = load(examples / "jobs" / "turntable-small.json");
    job["width"] = 32;
    job["height"] = 18;
    const FrameShape shape{.width = 32, .height = 18, .spp = 1, .steps = 1, .frameCount = 1};
    const DisplaySettings display = displaySettings(job);
    Film film(32 * 18);
    // The red channel rises from pixel to pixel, so misplaced pixels would show up in the
    // comparison of the file's bytes.
    for (std::size_t p = 0; p < film.size(); ++p) film[p] = Rgba(0.001f * p, 0.5f, 0.25f, 1.0f);
    const Json noRequest;
    const Json importReport = inspect(examples / "turntable", scene);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + std::string(" at step ") + std::to_string(c.occurrence));
        test::TempDir dir;
        const fs::path output = dir / "out";
        CheckpointChain checkpoints{.output = output,
                                    .scene = scene,
                                    .job = job,
                                    .request = noRequest,
                                    .importReport = importReport,
                                    .createdAt = "2024-01-01T00:00:00Z"};
        // Saved before the gate exists, so its own file steps are neither counted nor failed, and
        // the listing taken next is the baseline that the tail may add to.
        checkpoints.save("rendering");
        const std::vector<std::string> before = test::sortedNames(output);
        // Atomic because the gate may be called from more than one thread.
        std::atomic<int> seen{0}, temporaryWrites{0};
        LivePreview live;
        std::vector<std::string> events;
        EventSink emit = [&](const std::string& kind, const Json&) { events.push_back(kind); };
        {
            // Lives in its own block so that the checks afterwards run with file steps no longer
            // intercepted.
            test::FileStepGate gate([&](FileStep step) {
                temporaryWrites += step == FileStep::temporaryWrite;
                // Fails one chosen step and passes the others; the counter moves only on a
                // matching step. For rename with occurrence 2, the float file's rename counts 1
                // and passes, then the twin's counts 2 and is refused.
                return step != c.step || ++seen != c.occurrence;
            });
            test::expectError([&] { publishFrame(film, 0, shape, display, live, checkpoints, emit); }, "IO_ERROR",
                              c.message);
        }
        // One temporary write if the float file failed, so the twin's was not started; two if the
        // twin failed, so no checkpoint write followed.
        EXPECT_EQ(temporaryWrites, c.files.empty() ? 1 : 2) << "a write began after the failed one";
        std::vector<std::string> expected = before;
        expected.insert(expected.end(), c.files.begin(), c.files.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(test::sortedNames(output), expected);
        if (!c.files.empty()) {
            EXPECT_EQ(read(output / c.files[0]), floatFrameBytes(film));
        }
        EXPECT_TRUE(events.empty());
        // The save before the tail raised this to 1; an unchanged value means that the failed
        // frame caused no further checkpoint.
        EXPECT_EQ(checkpoints.generation, 1u);
        EXPECT_TRUE(checkpoints.completedFrames.empty());
    }
}

}  // namespace
}  // namespace vr

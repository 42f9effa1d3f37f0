// Handing one float frame to the host through the frame channel, against
// the least any hand-over costs: reading the frame file, checking its digest
// and writing it once more.
#include "core/canonical.h"
#include "core/json_io.h"
#include "jobstate/frame_channel.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

namespace {

using Json = nlohmann::json;

// Keeps a frame file and the record describing it together. The directory is a member, so the file
// is there as long as the object lives.
struct FrameFile {
    vr::test::TempDir output;
    Json record;

    FrameFile(std::int64_t width, std::int64_t height) {
        // Every 32-bit word reads 0x3f3f3f3f, a finite float of about 0.747, so the frame holds
        // ordinary numbers.
        std::string bytes(static_cast<std::size_t>(width * height * 16), '\x3f');
        vr::test::writeFile(output / "frame_000000.rgba32f", bytes);
        record = {{"outputIndex", 0}, {"sourceFrame", 0},         {"width", width},
                  {"height", height}, {"path", "frame_000000.rgba32f"}, {"byteLength", bytes.size()},
                  {"sha256", vr::sha(bytes)}, {"format", "rgba32f"}};
    }
};

void channelFrame(benchmark::State& state) {
    FrameFile file(state.range(0), state.range(1));
    Json scene = vr::test::validScene();
    Json job = vr::test::validJob(scene);
    // The job must ask for the size the frame record states; both come from the same arguments.
    job["width"] = state.range(0);
    job["height"] = state.range(1);
    vr::Control control;
    // The callback is handed to the constructor before the channel exists, so it reaches the
    // channel through this pointer, which has to be set before the first frame is sent.
    vr::FrameChannel* self = nullptr;
    vr::FrameChannel channel(file.output.path(), file.output.path(), "native_0123456789abcdef01234567", control,
                             [&](const std::string& kind, const Json& payload) {
                                 // Plays the host: each final frame is reported as consumed from
                                 // within its own event, with the generation taken from that
                                 // event's payload.
                                 if (kind == "finalFrame") self->consumed("frame0", payload["bufferGeneration"]);
                             });
    self = &channel;
    channel.configure(scene, job, nullptr);
    for (auto _ : state) channel.frame(file.record);
    state.SetBytesProcessed(state.iterations() * file.record["byteLength"].get<std::int64_t>());
}

void readHashWrite(benchmark::State& state) {
    FrameFile file(state.range(0), state.range(1));
    for (auto _ : state) {
        std::string bytes = vr::read(file.output / "frame_000000.rgba32f");
        benchmark::DoNotOptimize(vr::sha(bytes));
        vr::atomicWrite(file.output / "copy.rgba32f", bytes);
    }
    state.SetBytesProcessed(state.iterations() * file.record["byteLength"].get<std::int64_t>());
}

// Wall time, so waiting for the files counts in both benchmarks.
BENCHMARK(channelFrame)->Args({1280, 720})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readHashWrite)->Args({1280, 720})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

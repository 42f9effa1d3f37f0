#include "jobstate/frame_channel.h"

#include "core/canonical.h"
#include "core/error.h"
#include "core/input_file.h"
#include "core/json_io.h"
#include "core/layer_request.h"
#include "core/limits.h"
#include "core/package_path.h"
#include "core/schema.h"
#include "jobstate/manifest.h"
#include "jobstate/frame_records.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vr {
namespace {

using Json = nlohmann::json;

// Pause and cancel are set without notifying the waiter, so it looks again this often.
constexpr std::chrono::milliseconds stopCheckInterval{50};

Error payloadMismatch() {
    return Error("FRAME_LAYOUT_INVALID", "Binary channel payload exceeds lease budget or differs from file");
}

Error writeFailed() {
    return Error("IO_ERROR", "Output write failed");
}

// OUTPUT/".frames", created when absent. Neither OUTPUT nor ".frames" is
// followed when it is a link, so leased files never land outside OUTPUT.
Descriptor openFramesDirectory(const std::filesystem::path& outputRoot) {
    Descriptor output(::open(outputRoot.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!output.open()) throw writeFailed();
    if (::mkdirat(output.get(), ".frames", 0777) != 0 && errno != EEXIST) throw writeFailed();
    Descriptor frames(::openat(output.get(), ".frames", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!frames.open()) throw writeFailed();
    return frames;
}

}  // namespace

FrameChannel::FrameChannel(std::filesystem::path packageRoot, std::filesystem::path outputRoot, std::string sessionId,
                           Control& control, EventSink emit)
    : packageRoot(std::move(packageRoot)),
      outputRoot(std::move(outputRoot)),
      sessionId(std::move(sessionId)),
      control(control),
      emit(std::move(emit)) {}

void FrameChannel::configure(const Json& newScene, const Json& newJob, const Json& newRequest) {
    // The plan is only proven readable here; the render checks its hash.
    if (!newRequest.is_null()) loadRequestDocument(packageRoot, newRequest.at("hostFramePlanAsset"));
    // Assigned only after the plan has loaded, so an exception from loading leaves the previous
    // job's context in place.
    scene = newScene;
    job = newJob;
    request = newRequest;
    // Computed once per job because it does not vary by frame. With a request, context takes the
    // hash from the job's integration instead.
    planIdentityHash = request.is_null() ? Json(hash(framePlanIdentity(scene, job))) : Json(nullptr);
}

void FrameChannel::consumed(const std::string& bufferId, std::uint64_t generation) {
    std::lock_guard lock(mutex);
    if (bufferId != "frame0" || !leaseOutstanding || generation != bufferGeneration)
        throw Error("RESOURCE_NOT_READY", "Buffer lease is not outstanding");
    leaseOutstanding = false;
    ::unlinkat(leasedDirectory.get(), leasedFile.c_str(), 0);  // a file already gone is no failure
    leasedDirectory.reset();
    released.notify_all();
}

void FrameChannel::frame(const Json& completedFrame) {
    FrameContext frameContext = context(completedFrame);
    if (completedFrame.at("format") == "rgba32f") {
        const Bytes payload = readPayload(completedFrame);
        Json metadata = publish(frameContext, completedFrame, payload);
        emit("finalFrame", metadata);
        waitForRelease();
    }
    if (request.is_null()) return;
    Json artifact = resultArtifact(frameContext, completedFrame);
    validate("ResultArtifact", artifact);
    emit("artifactReady", artifact);
}

FrameContext FrameChannel::context(const Json& completedFrame) const {
    FrameContext result;
    result.scene = &scene;
    result.job = &job;
    result.sessionId = sessionId;
    result.timeSeconds = frameTime(scene, job, completedFrame.at("sourceFrame").get<std::uint64_t>());
    // Without a request, the request id, shutter index and native plan hash keep the defaults of
    // FrameContext.
    if (request.is_null()) {
        result.framePlanHash = planIdentityHash;
        return result;
    }
    const Json& integration = job.at("integration");
    result.requestId = request.at("requestId");
    result.shutterIndex = request.at("shutterIndex");
    result.framePlanHash = integration.at("framePlanHash");
    if (!isLayerSample(integration)) {
        result.nativeFramePlanHash = result.framePlanHash;
        return result;
    }
    // A layer sample is rendered at the request's own time, not at the frame's, so it gets a plan
    // hash of its own beside the host's.
    result.timeSeconds = request.at("sampleTimeSeconds").get<double>();
    Json plan = nativeSamplePlan(job, request, result.timeSeconds);
    validate("NativeSamplePlan", plan);
    result.nativeFramePlanHash = hash(plan);
    return result;
}

Bytes FrameChannel::readPayload(const Json& completedFrame) const {
    // Sizes are checked before anything is read, so an oversized file never enters memory.
    auto byteLength = completedFrame.at("byteLength").get<std::uint64_t>();
    if (byteLength > frameQueueBytes) throw payloadMismatch();
    InputFile file(resolve(outputRoot, completedFrame.at("path").get<std::string>()));
    if (file.size() != byteLength) throw payloadMismatch();
    Sha256 digest;
    std::optional<Bytes> payload = file.readSized([&](std::string_view chunk) { digest.add(chunk); });
    if (!payload || Json(digest.hex()) != completedFrame.at("sha256")) throw payloadMismatch();
    return std::move(*payload);
}

Json FrameChannel::publish(const FrameContext& frameContext, const Json& completedFrame, std::string_view payload) {
    Descriptor frames = openFramesDirectory(outputRoot);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex);
        // Refused before a generation is taken, so the outstanding lease keeps the current one.
        if (leaseOutstanding) throw Error("OUTPUT_BUSY", "Previous frame lease is still outstanding");
        generation = ++bufferGeneration;
    }
    Json metadata = frameMetadata(frameContext, completedFrame, generation, payload.size());
    validate("FrameMetadata", metadata);
    // Written without the lock, so that a release never waits behind a write
    // of up to 128 MiB. Only this (the job's) thread publishes, so no lease
    // can appear meanwhile, and none can be released before it is recorded.
    std::string name = "frame0-" + std::to_string(generation) + ".vrf6";
    atomicWriteAt(frames.get(), name, {leasedFrameHeader(jcs(metadata), payload.size()), payload});
    std::lock_guard lock(mutex);
    leasedDirectory = std::move(frames);
    leasedFile = std::move(name);
    leaseOutstanding = true;
    return metadata;
}

void FrameChannel::waitForRelease() {
    std::unique_lock lock(mutex);
    // wait_for gives up the mutex while it sleeps, which lets consumed in. The loop tests all
    // three conditions again after a wake-up, a timeout or a spurious return.
    while (leaseOutstanding && !control.pause.load(std::memory_order_acquire) &&
           !control.cancel.load(std::memory_order_acquire))
        released.wait_for(lock, stopCheckInterval);
}

}  // namespace vr

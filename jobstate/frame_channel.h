#pragma once

#include "core/control.h"
#include "core/input_file.h"
#include "jobstate/descriptor.h"
#include "jobstate/frame_records.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace vr {

// Hands each finished float frame of a worker job to the host through one
// leased buffer file and holds the job until the host releases it (or the
// job is paused or cancelled): at most one frame in flight. For a layer
// request it also announces both frame files as result artifacts.
class FrameChannel {
public:
    FrameChannel(std::filesystem::path packageRoot, std::filesystem::path outputRoot, std::string sessionId,
                 Control& control, EventSink emit);
    FrameChannel(const FrameChannel&) = delete;
    FrameChannel& operator=(const FrameChannel&) = delete;

    // Takes the context of the next job; only while no job thread runs.
    // A request's host frame plan must be a verified, parseable file.
    void configure(const nlohmann::json& scene, const nlohmann::json& job, const nlohmann::json& request);

    // The host's release of the outstanding lease: removes its file.
    void consumed(const std::string& bufferId, std::uint64_t bufferGeneration);

    // One "completedFrame" report of the job: float record, then PNG record.
    // Blocks on the float record until its lease is released, paused or cancelled.
    void frame(const nlohmann::json& completedFrame);

private:
    FrameContext context(const nlohmann::json& completedFrame) const;
    Bytes readPayload(const nlohmann::json& completedFrame) const;
    nlohmann::json publish(const FrameContext& context, const nlohmann::json& completedFrame,
                           std::string_view payload);
    void waitForRelease();

    std::filesystem::path packageRoot;
    std::filesystem::path outputRoot;
    std::string sessionId;
    Control& control;
    EventSink emit;
    nlohmann::json scene, job, request;
    nlohmann::json planIdentityHash;  // the frame plan hash of a job without a request

    std::mutex mutex;
    std::condition_variable released;
    Descriptor leasedDirectory;  // the ".frames" the outstanding lease was written to
    std::string leasedFile;      // its name there
    std::uint64_t bufferGeneration = 0;
    bool leaseOutstanding = false;
};

}  // namespace vr

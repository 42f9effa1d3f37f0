#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace vr {

// What the frame channel knows about the frame it hands over, beyond the
// completed-frame record itself: the job context resolved once per record.
struct FrameContext {
    const nlohmann::json* scene = nullptr;
    const nlohmann::json* job = nullptr;
    std::string sessionId;
    nlohmann::json requestId;            // null without a layer request
    nlohmann::json shutterIndex;         // null without a layer request
    nlohmann::json framePlanHash;
    nlohmann::json nativeFramePlanHash;  // null without a layer request
    double timeSeconds = 0;
};

// Scene time of a source frame: origin + denominator * frame / numerator,
// multiplied before dividing so whole-second rates stay exact.
double frameTime(const nlohmann::json& scene, const nlohmann::json& job, std::uint64_t sourceFrame);

// The "NativeSamplePlan" of a layer-sample request: the identity of the one
// sample it asks for.
nlohmann::json nativeSamplePlan(const nlohmann::json& job, const nlohmann::json& request, double sampleTimeSeconds);

// The "FrameMetadata" of a float frame leased under `bufferGeneration`.
nlohmann::json frameMetadata(const FrameContext& context, const nlohmann::json& completedFrame,
                             std::uint64_t bufferGeneration, std::uint64_t payloadBytes);

// The "ResultArtifact" announcing one frame file of a layer request.
nlohmann::json resultArtifact(const FrameContext& context, const nlohmann::json& completedFrame);

// The leading bytes of a leased frame file, which the payload follows:
// "VRF6", the metadata length (u32 LE), the payload length (u64 LE), then
// the metadata text.
std::string leasedFrameHeader(const std::string& metadataText, std::uint64_t payloadBytes);

}  // namespace vr

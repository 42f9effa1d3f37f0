/*
 * Decides whether a job can be rendered from a scene by throwing at the first rule it breaks. The
 * schema check comes first because the later checks read members by name and type without testing
 * them. The layer output rules apply only to a job with an integration record.
 */
#include "core/job_rules.h"

#include "core/canonical.h"
#include "core/error.h"
#include "core/limits.h"
#include "core/schema.h"

#include <cstdint>

namespace vr {
namespace {

using Json = nlohmann::json;

// Up to 2^53 - 1 a double holds each integer exactly and distinct from its neighbours.
constexpr std::uint64_t maxSafeInteger = (std::uint64_t{1} << 53) - 1;

void checkFrameRange(const Json& job) {
    const auto startFrame = job.at("startFrame").get<std::uint64_t>();
    // With a frameCount of 10 the highest accepted startFrame is 2^53 - 10, which puts the last
    // frame at 2^53 - 1.
    const auto frameCount = job.at("frameCount").get<std::uint64_t>();
    // The last source frame, startFrame + frameCount - 1, must stay a safe integer.
    if (startFrame > maxSafeInteger + 1 - frameCount)
        throw Error("SCHEMA_INVALID", "Frame range overflows SafeInt");

    const auto width = job.at("width").get<std::uint64_t>();
    const auto height = job.at("height").get<std::uint64_t>();
    const std::uint64_t perFrame = width * height * 24 + height + 1024;
    // Dividing the budget avoids overflow in frameCount * perFrame. At 1920 x 1080 a frame is
    // estimated at 49768504 bytes, so 86 frames pass and 87 are refused.
    if (frameCount > outputDiskBudgetBytes / perFrame)
        throw Error("OUTPUT_DISK_BUDGET_EXCEEDED", "Output exceeds the 4 GiB budget");
}

bool hasCamera(const Json& scene, const Json& cameraId) {
    for (const Json& camera : scene.at("cameras")) {
        auto id = camera.find("id");
        if (camera.is_object() && id != camera.end() && *id == cameraId) return true;
    }
    return false;
}

void checkLayerOutput(const Json& job) {
    const Json& output = job.at("output");
    // The job in hand must itself be the child that its integration record names.
    if (job.at("integration").at("childJobId") != job.at("jobId"))
        throw Error("JOB_ID_MISMATCH", "Child job mismatch");
    if (output.at("format") != "rgba32fSequence" || output.at("background") != "transparent" ||
        output.at("bitDepth") != 32 || !job.at("audio").is_null())
        throw Error("CONTRACT_CONFLICT", "Canonical layer output required");
}

}  // namespace

void validateJob(const Json& scene, const Json& job) {
    validate("Job", job);
    checkFrameRange(job);
    const Json& output = job.at("output");
    if (output.at("format") == "mp4")
        throw Error("CAPABILITY_UNSUPPORTED", "MP4 encoder is not yet accepted on this build");
    // The hash binds the job to the scene's content; the revision has to agree as well.
    if (job.at("sceneHash") != hash(scene) || job.at("sceneRevision") != scene.at("revision"))
        throw Error("SOURCE_HASH_MISMATCH", "Scene mismatch");
    if (job.at("device") != "cpu") throw Error("CAPABILITY_UNSUPPORTED", "GPU backend not accepted on this build");
    if (!hasCamera(scene, job.at("cameraId"))) throw Error("REFERENCE_MISSING", "Camera missing");
    const Json& shutter = job.at("quality").at("shutter");
    if (shutter.at("angle") == 0 && shutter.at("steps") != 1)
        throw Error("TEMPORAL_MODE_CONFLICT", "Zero shutter requires one step");
    if (!job.at("integration").is_null()) checkLayerOutput(job);
    // A solid background without its colour would only fail when the first frame is written.
    if (output.at("background") == "solid" && output.at("backgroundColor").is_null())
        throw Error("SCHEMA_INVALID", "Background colour required");
}

}  // namespace vr

/*
 * Builds the JSON records and the binary header that describe a frame to the host. The functions
 * keep no state: they combine the job, the completed frame report and the FrameContext that
 * FrameChannel fills in, and a missing required field makes at() throw. FrameChannel validates
 * each record against its schema after it is built, so a field changed here has to match that
 * schema too.
 */
#include "jobstate/frame_records.h"

#include "core/canonical.h"

namespace vr {
namespace {

using Json = nlohmann::json;

const char* const schemaVersion = "0.6.0";

// Least significant byte first, whatever the machine's byte order: 0x1234 in 4 bytes gives 34 12
// 00 00. Higher bits that do not fit are dropped.
void appendLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

double frameTime(const Json& scene, const Json& job, std::uint64_t sourceFrame) {
    const Json& fps = job.at("fps");
    double origin = scene.at("timelineOriginSeconds").get<double>();
    double numerator = fps.at("numerator").get<double>();
    double denominator = fps.at("denominator").get<double>();
    // Frame duration is denominator / numerator seconds. At 30000/1001 fps with origin 2, frame 30
    // falls at 2 + 1001 * 30 / 30000 = 3.001. Multiplying before dividing avoids scaling up an
    // already rounded frame duration.
    return origin + denominator * static_cast<double>(sourceFrame) / numerator;
}

// FrameChannel::context hashes this object into nativeFramePlanHash, so adding, dropping or
// changing a field changes the hash of the same sample.
Json nativeSamplePlan(const Json& job, const Json& request, double sampleTimeSeconds) {
    const Json& integration = job.at("integration");
    return {{"schemaVersion", schemaVersion},
            {"sourceRevision", integration.at("sourceRevision")},
            {"hostFramePlanHash", integration.at("framePlanHash")},
            {"hostOutputIndex", integration.at("hostOutputIndex")},
            {"hostSourceFrame", integration.at("hostSourceFrame")},
            {"shutterIndex", request.at("shutterIndex")},
            {"sampleTimeSeconds", sampleTimeSeconds},
            {"width", job.at("width")},
            {"height", job.at("height")}};
}

// The context's scene and job pointers must be set, as they are dereferenced unchecked. The caller
// passes the size of the payload it actually read.
Json frameMetadata(const FrameContext& context, const Json& completedFrame, std::uint64_t bufferGeneration,
                   std::uint64_t payloadBytes) {
    const Json& job = *context.job;
    const Json& quality = job.at("quality");
    std::uint64_t width = job.at("width").get<std::uint64_t>();
    // Samples per pixel over all shutter steps: 64 spp with 8 steps gives 512.
    std::uint64_t sampleCount =
        quality.at("spp").get<std::uint64_t>() * quality.at("shutter").at("steps").get<std::uint64_t>();
    // The rectangle covers the whole image and rows are unpadded: a pixel is four 32-bit floats,
    // 16 bytes, so a width of 1920 gives a stride of 30720.
    return {{"schemaVersion", schemaVersion},
            {"sessionId", context.sessionId},
            {"jobId", job.at("jobId")},
            {"phase", "final"},
            {"sceneRevision", context.scene->at("revision")},
            {"outputIndex", completedFrame.at("outputIndex")},
            {"sourceFrame", completedFrame.at("sourceFrame")},
            {"timeSeconds", context.timeSeconds},
            {"framePlanHash", context.framePlanHash},
            {"imageWidth", job.at("width")},
            {"imageHeight", job.at("height")},
            {"rect", {{"x", 0}, {"y", 0}, {"width", job.at("width")}, {"height", job.at("height")}}},
            {"pixelFormat", "RGBA32F_LE"},
            {"colorSpace", "linear-sRGB"},
            {"alphaMode", "premultiplied"},
            {"origin", "topLeft"},
            {"rowStrideBytes", width * 16},
            {"payloadBytes", payloadBytes},
            {"bufferId", "frame0"},
            {"bufferGeneration", bufferGeneration},
            {"sampleCount", sampleCount},
            {"integration", job.at("integration")},
            {"requestId", context.requestId},
            {"shutterIndex", context.shutterIndex},
            {"viewTransformApplied", false},
            {"nativeFramePlanHash", context.nativeFramePlanHash}};
}

Json resultArtifact(const FrameContext& context, const Json& completedFrame) {
    const Json& job = *context.job;
    // This one flag selects the type, pixel format, colour space and alpha mode together; a format
    // other than rgba32f is described as a PNG.
    bool isFloat = completedFrame.at("format") == "rgba32f";
    // NUL separators keep the three parts apart whatever text they hold.
    std::string identity = job.at("jobId").get<std::string>();
    identity.push_back('\0');
    identity += completedFrame.at("path").get<std::string>();
    identity.push_back('\0');
    identity += completedFrame.at("sha256").get<std::string>();
    // The id depends only on job, path and content hash, so announcing an unchanged frame again
    // gives the same id, while new content at the same path gives another.
    return {{"artifactId", sha(identity)},
            {"childJobId", job.at("jobId")},
            {"requestId", context.requestId},
            {"integration", job.at("integration")},
            {"mimeType", isFloat ? "application/octet-stream" : "image/png"},
            {"byteLength", completedFrame.at("byteLength")},
            {"sha256", completedFrame.at("sha256")},
            {"width", completedFrame.at("width")},
            {"height", completedFrame.at("height")},
            {"outputIndex", completedFrame.at("outputIndex")},
            {"sourceFrame", completedFrame.at("sourceFrame")},
            {"sampleTimeSeconds", context.timeSeconds},
            {"shutterIndex", context.shutterIndex},
            {"pixelFormat", isFloat ? "RGBA32F_LE" : "RGBA8"},
            {"colorSpace", isFloat ? "linear-sRGB" : "sRGB"},
            {"alphaMode", isFloat ? "premultiplied" : "straight"},
            {"viewTransformApplied", !isFloat}};
}

// The fixed part is 16 bytes: a 4-byte tag, a 4-byte metadata length and an 8-byte payload length.
// The metadata follows, and publish writes the payload straight after it, so with 900 bytes of
// metadata the payload starts at offset 916.
std::string leasedFrameHeader(const std::string& metadataText, std::uint64_t payloadBytes) {
    std::string bytes = "VRF6";
    appendLittleEndian(bytes, metadataText.size(), 4);
    appendLittleEndian(bytes, payloadBytes, 8);
    return bytes + metadataText;
}

}  // namespace vr

#include "jobstate/generation_check.h"

#include "core/build_identity.h"
#include "core/canonical.h"
#include "core/error.h"
#include "core/json_io.h"
#include "core/package_path.h"
#include "core/schema.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace vr {
namespace {

using Json = nlohmann::json;

Error frameMismatch() {
    return Error("MANIFEST_UNRECOVERABLE", "Checkpoint frame identity mismatch");
}

Error inputsDiffer() {
    return Error("MANIFEST_UNRECOVERABLE", "Resume input/build fingerprint differs");
}

// Every listed frame belongs to this job and is on disk unchanged. Counts
// are compared as unsigned 64-bit integers: they run to 2^53 - 1.
void checkFrames(const std::filesystem::path& dir, const Json& frames, const Json& job) {
    const auto width = job.at("width").get<std::uint64_t>();
    const auto height = job.at("height").get<std::uint64_t>();
    const auto startFrame = job.at("startFrame").get<std::uint64_t>();
    const auto frameCount = job.at("frameCount").get<std::uint64_t>();
    std::unordered_set<std::uint64_t> seen;
    for (const Json& frame : frames) {
        validate("CompletedFrame", frame);
        const auto outputIndex = frame.at("outputIndex").get<std::uint64_t>();
        if (!seen.insert(outputIndex).second || outputIndex >= frameCount) throw frameMismatch();
        if (frame.at("width").get<std::uint64_t>() != width || frame.at("height").get<std::uint64_t>() != height)
            throw frameMismatch();
        if (frame.at("sourceFrame").get<std::uint64_t>() != startFrame + outputIndex) throw frameMismatch();

        const bool floats = frame.at("format") == "rgba32f";
        // Checked before the file is read, so the bytes read are exactly a frame
        // (a job's sides are at most 16384, so the product fits).
        if (floats && width * height * 16 != frame.at("byteLength").get<std::uint64_t>())
            throw Error("FRAME_LAYOUT_INVALID", "Float file size");
        const Bytes bytes = verifyAsset(dir, frame);
        if (floats && !allFloatsFinite(bytes)) throw Error("FRAME_NONFINITE", "Invalid checkpoint float");
    }
}

}  // namespace

ResumeInputs resumeInputs(const Json& scene, const Json& job, const Json& request) {
    return {scene, job, hash(job), request.is_null() ? Json(nullptr) : Json(hash(request))};
}

Json loadGeneration(const std::filesystem::path& file) {
    Json manifest = load(file);
    validate("Manifest", manifest);
    Json contentHash = manifest.at("contentHash");
    manifest.erase("contentHash");
    if (hash(manifest) != contentHash) throw Error("MANIFEST_UNRECOVERABLE", "Invalid generation");
    manifest["contentHash"] = std::move(contentHash);
    return manifest;
}

Json resumableManifest(const std::filesystem::path& file, const ResumeInputs& inputs) {
    Json manifest = loadGeneration(file);
    if (manifest.at("normalizedJobHash") != inputs.normalizedJobHash) throw inputsDiffer();
    if (manifest.at("sceneSnapshot") != inputs.scene) throw inputsDiffer();
    if (manifest.at("dependencyLockHash") != dependencyLockHash || manifest.at("engineBuildHash") != engineBuildHash)
        throw inputsDiffer();
    // Frames rendered for another layer request (or for none) are not this render's.
    if (manifest.at("integrationRequestHash") != inputs.integrationRequestHash) throw inputsDiffer();

    checkFrames(file.parent_path(), manifest.at("completedFrames"), inputs.job);
    return manifest;
}

bool allFloatsFinite(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t words = bytes.size() / 4;
    std::size_t i = 0;
    bool nonfinite = false;
    if constexpr (std::endian::native == std::endian::little) {
        // Two words at a time: adding one to an all-ones exponent carries into
        // the word's top bit, and nothing carries from one word into the next.
        constexpr std::uint64_t exponents = 0x7f8000007f800000u, one = 0x0080000000800000u;
        std::uint64_t carries = 0;
        for (; i + 2 <= words; i += 2) {
            std::uint64_t pair;
            std::memcpy(&pair, p + 4 * i, 8);
            carries |= (pair & exponents) + one;
        }
        nonfinite = (carries & 0x8000000080000000u) != 0;
    }
    for (; i < words; ++i) {
        const unsigned char* word = p + 4 * i;
        // Bits 23 to 30 of the little-endian word: the top seven bits of its
        // last byte and the top bit of the one before.
        nonfinite |= (word[3] & 0x7f) == 0x7f && (word[2] & 0x80) != 0;
    }
    return !nonfinite;
}

}  // namespace vr

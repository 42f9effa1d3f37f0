/*
 * Builds the JSON records that checkpoint tests feed to the store: a layer request, an import
 * report, completed-frame records with real files behind them, and whole manifests. Digests that
 * later checks recompute come from the actual scene or bytes, while ids that merely need the right
 * shape are filler. A test usually writes frames first, passes their records to the manifest
 * builder, and reseals the result if it edits a field afterwards.
 */
#include "checkpoint_inputs.h"

#include "core/canonical.h"
#include "jobstate/manifest_at.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <cstring>

namespace vr::test {

using Json = nlohmann::json;

// The job is copied before the integration block goes in, so the caller's job stays as it was. The
// same block appears at the top level and inside the embedded job, and the region of interest
// covers the whole target. A scene or job without one of the fields read through at() throws.
Json layerRequest(const Json& scene, const Json& job) {
    Json layerJob = job;
    layerJob["integration"] = layerIntegration(job.at("jobId").get<std::string>());
    const Json planAsset = {{"assetId", "plan"},
                            {"path", "host/plan.json"},
                            {"byteLength", 300},
                            {"sha256", std::string(64, 'b')},
                            {"mediaType", "application/octet-stream"}};
    return {{"schemaVersion", "0.6.0"},
            {"requestId", "req-1"},
            {"packageId", std::string(64, 'c')},
            {"packageImportReportHash", std::string(64, 'd')},
            {"integration", layerJob["integration"]},
            {"sceneHash", hash(scene)},
            {"sceneRevision", scene.at("revision")},
            {"sampleTimeSeconds", 0.5},
            {"outputIndex", 0},
            {"shutterIndex", nullptr},
            {"targetWidth", job.at("width")},
            {"targetHeight", job.at("height")},
            {"roi", {{"x", 0}, {"y", 0}, {"width", job.at("width")}, {"height", job.at("height")}}},
            {"job", layerJob},
            {"hostFramePlanAsset", planAsset},
            {"adapterSnapshotAsset", nullptr},
            {"evaluatedState", nullptr},
            {"evaluatedStateSetAsset", nullptr}};
}

Json importReport() {
    const std::string assetSha = sha("model");
    // The extra braces around the idMap and warnings entries make each a one-element array;
    // without them each would become a plain object.
    return {{"schemaVersion", "0.6.0"},
            {"success", true},
            {"idMap",
             {{{"assetSha256", assetSha},
               {"sourcePointer", "/nodes/0"},
               {"instanceRootId", "body"},
               {"occurrenceId", "n_0123456789abcdef0123456789abcdef"},
               {"nodeOccurrenceId", "n_0123456789abcdef0123456789abcdef"},
               {"resourceKind", "node"}}}},
            {"warnings",
             {{{"assetSha256", assetSha},
               {"code", "PBR_TO_TOON_METALNESS"},
               {"sourcePointer", "/materials/0"},
               {"message", "Metalness is not shaded"}}}},
            {"errors", Json::array()},
            {"supportedExtensions", {"KHR_texture_transform"}}};
}

Json writeFrame(const std::filesystem::path& dir, const Json& job, std::uint64_t outputIndex,
                const std::string& format) {
    const auto width = job.at("width").get<std::uint64_t>();
    const auto height = job.at("height").get<std::uint64_t>();
    std::string bytes;
    if (format == "rgba32f") {
        bytes.resize(width * height * 16);
        for (std::size_t i = 0; i < bytes.size() / 4; ++i) {
            // Values repeat every 251 words and stay finite: word 0 of frame 1 is 1.0, word 250 is
            // 2.0, word 251 is 1.0 again. Adding the index gives frames different bytes and so
            // different digests.
            const float value = static_cast<float>(i % 251) / 250.0f + static_cast<float>(outputIndex);
            std::memcpy(bytes.data() + 4 * i, &value, 4);
        }
    } else {
        bytes = "\x89PNG frame " + std::to_string(outputIndex);
    }
    char name[64];
    std::snprintf(name, sizeof name, "frame_%06llu.%s", static_cast<unsigned long long>(outputIndex),
                  format == "rgba32f" ? "rgba32f" : "png");
    writeFile(dir / name, bytes);
    return {{"outputIndex", outputIndex},
            {"sourceFrame", job.at("startFrame").get<std::uint64_t>() + outputIndex},
            {"width", width},
            {"height", height},
            {"path", name},
            {"byteLength", bytes.size()},
            {"sha256", sha(bytes)},
            {"format", format}};
}

Json manifestFor(const Json& scene, const Json& job, const Json& frames, std::uint64_t generation,
                 const Json& request) {
    return checkpoint(scene, job, request, importReport(), frames, generation, "", 2, "rendering", fixedTime,
                      fixedTime);
}

Json resealed(Json manifest) {
    manifest.erase("contentHash");
    // The right side is evaluated before the key is inserted, so the digest covers the record
    // without any contentHash, old or new.
    manifest["contentHash"] = hash(manifest);
    return manifest;
}

}  // namespace vr::test

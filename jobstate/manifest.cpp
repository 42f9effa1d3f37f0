/*
 * Builds the manifest that one generation file stores. The inputs are hashed separately, those
 * hashes are combined into a job fingerprint, and the finished record is sealed with a hash over
 * everything else in it. The ten-argument checkpoint only adds the current time and hands over to
 * the other one, which does the work. Resuming compares several of these values with fresh ones,
 * so a change in how one is derived can make existing generations unresumable.
 */
#include "jobstate/manifest.h"

#include "core/build_identity.h"
#include "core/canonical.h"
#include "core/schema.h"
#include "jobstate/manifest_at.h"
#include "jobstate/utc_time.h"

#include <algorithm>

namespace vr {

using Json = nlohmann::json;

Json algorithmRecords(const std::string& shadingVersion) {
    // The records share one engine build hash, so a new build changes all four even when the
    // version strings stay.
    auto record = [](const char* name, const std::string& version) {
        return Json{{"name", name}, {"version", version}, {"implementationHash", engineBuildHash}};
    };
    return Json::array({record("filter", "gather-uniform-v1"), record("sampler", "stratified-hash-v2"),
                        record("shading", shadingVersion), record("view", "0.6.0")});
}

Json resourceSet(const Json& scene) {
    Json entries = Json::array();
    for (const Json& asset : scene.at("assets"))
        entries.push_back({{"assetId", asset.at("id")}, {"sha256", asset.at("sha256")},
                           {"byteLength", asset.at("byteLength")}});
    // std::string compares bytes as unsigned char, which is byte order for UTF-8.
    std::sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) {
        return a.at("assetId").get_ref<const std::string&>() < b.at("assetId").get_ref<const std::string&>();
    });
    return entries;
}

Json framePlanIdentity(const Json& scene, const Json& job) {
    // Resolution and the other quality settings are left out, so two jobs that differ only in
    // width share a frame plan hash.
    return {{"sceneHash", hash(scene)},
            {"fps", job.at("fps")},
            {"startFrame", job.at("startFrame")},
            {"frameCount", job.at("frameCount")},
            {"shutter", job.at("quality").at("shutter")}};
}

Json checkpoint(const Json& scene, const Json& job, const Json& request, const Json& importReport,
                const Json& completedFrames, std::uint64_t generation, const std::string& previousManifestHash,
                std::int32_t resolvedThreads, const std::string& state, const std::string& createdAt) {
    return checkpoint(scene, job, request, importReport, completedFrames, generation, previousManifestHash,
                      resolvedThreads, state, createdAt, utcNow());
}

Json checkpoint(const Json& scene, const Json& job, const Json& request, const Json& importReport,
                const Json& completedFrames, std::uint64_t generation, const std::string& previousManifestHash,
                std::int32_t resolvedThreads, const std::string& state, const std::string& createdAt,
                const std::string& updatedAt) {
    const Json algorithms = algorithmRecords(job.at("quality").at("integratorVersion").get<std::string>());
    // An absent request stays null rather than becoming the hash of null, just as in resumeInputs;
    // resumableManifest compares the two values directly.
    const Json integrationRequestHash = request.is_null() ? Json(nullptr) : Json(hash(request));
    const std::string normalizedJobHash = hash(job);
    const std::string resourceSetHash = hash(resourceSet(scene));
    const std::string backendHash = backendBuildHash();
    const std::string sceneHash = hash(scene);

    // Generation number, times, thread count, state and completed frames stay out, so successive
    // checkpoints of one render by one build keep the same fingerprint.
    const Json fingerprint = {{"sceneHash", sceneHash},
                              {"normalizedJobHash", normalizedJobHash},
                              {"resourceSetHash", resourceSetHash},
                              {"dependencyLockHash", dependencyLockHash},
                              {"engineBuildHash", engineBuildHash},
                              {"backendBuildHash", backendHash},
                              {"integrationRequestHash", integrationRequestHash},
                              {"algorithms", algorithms}};
    // The host's plan hash is taken as written; it is checked against the plan elsewhere.
    const std::string framePlanHash = request.is_null()
                                          ? hash(framePlanIdentity(scene, job))
                                          : request.at("integration").at("framePlanHash").get<std::string>();

    // The scene is stored whole because resumableManifest compares it directly, not by hash. The
    // recoverable flag follows from state: "paused" gives true, any other text false.
    Json manifest = {{"schemaVersion", "0.6.0"},
                     {"jobId", job.at("jobId")},
                     {"generation", generation},
                     {"previousManifestHash", previousManifestHash.empty() ? Json(nullptr) : Json(previousManifestHash)},
                     {"checkpointRoot", true},
                     {"createdAt", createdAt},
                     {"updatedAt", updatedAt},
                     {"job", job},
                     {"sceneSnapshot", scene},
                     {"normalizedJobHash", normalizedJobHash},
                     {"resourceSetHash", resourceSetHash},
                     {"framePlanHash", framePlanHash},
                     {"engineBuildHash", engineBuildHash},
                     {"dependencyLockHash", dependencyLockHash},
                     {"resolvedThreads", resolvedThreads},
                     {"backendBuildHash", backendHash},
                     {"jobFingerprint", hash(fingerprint)},
                     {"buildEnvironment", buildEnvironment()},
                     {"algorithms", algorithms},
                     {"state", state},
                     {"reason", nullptr},
                     {"recoverable", state == "paused"},
                     {"completedFrames", completedFrames},
                     {"retryCount", 0},
                     {"encoderResult", nullptr},
                     {"integrationRequest", request},
                     {"integrationRequestHash", integrationRequestHash},
                     {"importReport", importReport},
                     {"importReportHash", hash(importReport)}};
    // The right side is evaluated before operator[] adds the key, so the hash covers the manifest
    // without contentHash. loadGeneration mirrors this by erasing the key before it rehashes; a
    // hash taken with the key present would fail there.
    manifest["contentHash"] = hash(manifest);
    // Validation comes after sealing because loadGeneration validates the record with contentHash
    // present; a record that does not conform throws here and is not returned.
    validate("Manifest", manifest);
    return manifest;
}

}  // namespace vr

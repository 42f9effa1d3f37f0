/*
 * Builds the JSON record that a render writes as a checkpoint. The smaller builders derive the
 * algorithm list, the sorted asset list and the frame plan identity from scene and job; checkpoint
 * hashes these, puts the hashes into one record, seals it and validates it. No state is kept
 * between calls. The seal has to come after every other field, because loadGeneration removes
 * contentHash and hashes the rest again.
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
    auto record = [](const char* name, const std::string& version) {
        return Json{{"name", name}, {"version", version}, {"implementationHash", engineBuildHash}};
    };
    // Array order counts in the hash, so moving a record changes jobFingerprint even when every
    // version stays the same.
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
        // Compares the stored strings in place, without copies. Ids "b", "a", "B" end up as "B",
        // "a", "b", since the byte 0x42 sorts before 0x61.
        return a.at("assetId").get_ref<const std::string&>() < b.at("assetId").get_ref<const std::string&>();
    });
    return entries;
}

// Two jobs that differ only in width share this identity, and so the frame plan hash; a changed
// shutter or frame range gives a new one.
Json framePlanIdentity(const Json& scene, const Json& job) {
    return {{"sceneHash", hash(scene)},
            {"fps", job.at("fps")},
            {"startFrame", job.at("startFrame")},
            {"frameCount", job.at("frameCount")},
            {"shutter", job.at("quality").at("shutter")}};
}

Json checkpoint(const CheckpointInputs& inputs) {
    return checkpoint(inputs, utcNow());
}

Json checkpoint(const CheckpointInputs& in, std::string_view updatedAt) {
    const Json& scene = in.scene;
    const Json& job = in.job;
    const Json& request = in.request;
    const Json algorithms = algorithmRecords(job.at("quality").at("integratorVersion").get<std::string>());
    // A null request stays null instead of becoming the hash of null. resumeInputs follows the
    // same rule, and resumableManifest compares the two values directly.
    const Json integrationRequestHash = request.is_null() ? Json(nullptr) : Json(hash(request));
    const std::string normalizedJobHash = hash(job);
    const std::string resourceSetHash = hash(resourceSet(scene));
    const std::string backendHash = backendBuildHash();
    const std::string sceneHash = hash(scene);

    // Generation, state, timestamps and resolvedThreads are left out, so successive checkpoints of
    // one render by the same build share a jobFingerprint.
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

    // Only the state "paused" gives recoverable true; "completed", for example, gives false. A
    // null importReport still gets a hash, that of JSON null, unlike a null request, whose hash
    // field stays null.
    Json manifest = {{"schemaVersion", "0.6.0"},
                     {"jobId", job.at("jobId")},
                     {"generation", in.generation},
                     {"previousManifestHash",
                      in.previousManifestHash.empty() ? Json(nullptr) : Json(in.previousManifestHash)},
                     {"checkpointRoot", true},
                     {"createdAt", in.createdAt},
                     {"updatedAt", updatedAt},
                     {"job", job},
                     {"sceneSnapshot", scene},
                     {"normalizedJobHash", normalizedJobHash},
                     {"resourceSetHash", resourceSetHash},
                     {"framePlanHash", framePlanHash},
                     {"engineBuildHash", engineBuildHash},
                     {"dependencyLockHash", dependencyLockHash},
                     {"resolvedThreads", in.resolvedThreads},
                     {"backendBuildHash", backendHash},
                     {"jobFingerprint", hash(fingerprint)},
                     {"buildEnvironment", buildEnvironment()},
                     {"algorithms", algorithms},
                     {"state", in.state},
                     {"reason", nullptr},
                     {"recoverable", in.state == "paused"},
                     {"completedFrames", in.completedFrames},
                     {"retryCount", 0},
                     {"encoderResult", nullptr},
                     {"integrationRequest", request},
                     {"integrationRequestHash", integrationRequestHash},
                     {"importReport", in.importReport},
                     {"importReportHash", hash(in.importReport)}};
    // Hashed while the field is still absent, which is the form loadGeneration rebuilds. A field
    // added or changed below this line would make the stored generation fail its hash check.
    manifest["contentHash"] = hash(manifest);
    validate("Manifest", manifest);
    return manifest;
}

}  // namespace vr

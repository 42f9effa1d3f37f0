#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace vr {

// The four "AlgorithmRecord"s a render's result depends on: filter, sampler,
// shading (`shadingVersion`) and view, each carrying the engine build hash.
nlohmann::json algorithmRecords(const std::string& shadingVersion);

// The "KeyValueRecord"s naming the compiler and platform of this build.
nlohmann::json buildEnvironment();

// The scene's assets as `ResourceSetEntry`s ({assetId, sha256, byteLength}),
// sorted by asset id byte by byte, so the hash ignores catalogue order.
nlohmann::json resourceSet(const nlohmann::json& scene);

// The `FramePlanIdentity` of a render without a layer request: the scene's
// hash and the job's fps, startFrame, frameCount and shutter.
nlohmann::json framePlanIdentity(const nlohmann::json& scene, const nlohmann::json& job);

// What one checkpoint records of a render, by name, since most of it shares
// a type. `request` and `importReport` may be null; an empty
// `previousManifestHash` is stored as null.
struct CheckpointInputs {
    const nlohmann::json& scene;
    const nlohmann::json& job;
    const nlohmann::json& request;
    const nlohmann::json& importReport;
    const nlohmann::json& completedFrames;
    std::uint64_t generation = 0;
    std::string_view previousManifestHash = {};
    std::int32_t resolvedThreads = 1;
    std::string_view state = {};
    std::string_view createdAt = {};
};

// One checkpoint: the validated "Manifest" record of a render at this point,
// sealed with its `contentHash`.
nlohmann::json checkpoint(const CheckpointInputs& inputs);

}  // namespace vr

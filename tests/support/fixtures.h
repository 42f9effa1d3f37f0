#pragma once

#include <nlohmann/json.hpp>

namespace vr::test {

// A visible scene node at the identity transform under `parentId`, with no asset.
nlohmann::json trsNode(const std::string& id, const nlohmann::json& parentId);

// The camera "main" on node "camera-node": perspective, 45 degrees vertical,
// near 0.1 and far 100.
nlohmann::json mainCamera();

// A "TextureRef" to the asset: repeat wraps, no transform, uv set 0, all four channels.
nlohmann::json textureRef(const std::string& assetId);

// A small scene that passes the schema and the scene rules: a camera, a key
// light, a textured material and a node instancing a GLB asset.
nlohmann::json validScene();

// A job for `scene` that passes the job rules (64x32 pixels, two frames).
nlohmann::json validJob(const nlohmann::json& scene);

// The integration record of a composition layer job with id `jobId`.
nlohmann::json layerIntegration(const std::string& jobId);

// A "Layer3DRequest" for `job` that names a plan file (and, unless null, an
// evaluated-state set) of the package: `planAsset` and `stateSetAsset` are
// "IntegrationAssetRef"s; its integration record carries the plan's hash.
nlohmann::json layerRequest(const nlohmann::json& job, const nlohmann::json& plan, const nlohmann::json& planAsset,
                            const nlohmann::json& stateSetAsset);

// A "PlanSample": source frame `output`, sampled at `time` seconds.
nlohmann::json planSample(int output, int shutter, double time);

// A "HostFramePlan" of these samples.
nlohmann::json hostFramePlan(const nlohmann::json& samples);

// The "IntegrationAssetRef" of a package file with these bytes.
nlohmann::json integrationAsset(const std::string& path, const std::string& bytes);

}  // namespace vr::test

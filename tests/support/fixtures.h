#pragma once

#include <nlohmann/json.hpp>

namespace vr::test {

// A small scene that passes the schema and the scene rules: a camera, a key
// light, a textured material and a node instancing a GLB asset.
nlohmann::json validScene();

// A job for `scene` that passes the job rules (64x32 pixels, two frames).
nlohmann::json validJob(const nlohmann::json& scene);

// The integration record of a composition layer job with id `jobId`.
nlohmann::json layerIntegration(const std::string& jobId);

}  // namespace vr::test

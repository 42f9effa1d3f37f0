#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>

namespace vr {

// Reading a layer request ("Layer3DRequest") and the package files it names.
// The plan and the state set are not schema-checked, so every read is checked.

// The JSON document of a request's asset reference, verified by size and
// digest before it is parsed.
nlohmann::json loadRequestDocument(const std::filesystem::path& package, const nlohmann::json& assetRef);

// The host frame plan of a request; its digest must be the `framePlanHash` of
// the request's own integration record ("FRAME_PLAN_MISMATCH", "Host plan hash").
nlohmann::json loadHostFramePlan(const std::filesystem::path& package, const nlohmann::json& request);

// The evaluated-state set a request names, or null when it names none.
nlohmann::json loadEvaluatedStateSet(const std::filesystem::path& package, const nlohmann::json& request);

// Whether an integration record fixes one sample time ("layerSample").
bool isLayerSample(const nlohmann::json& integration);

// The planned sample time of output frame `outputIndex`, shutter step
// `shutterIndex`: the last matching plan sample wins.
double plannedSampleTime(const nlohmann::json& plan, std::uint64_t outputIndex, std::uint64_t shutterIndex);

// The scene of the last evaluated state for that sample at exactly `time`.
const nlohmann::json& evaluatedSceneAt(const nlohmann::json& stateSet, std::uint64_t outputIndex,
                                       std::uint64_t shutterIndex, double time);

}  // namespace vr

#include "core/layer_request.h"

#include "core/canonical.h"
#include "core/error.h"
#include "core/json_io.h"
#include "core/package_path.h"

namespace vr {
namespace {

using Json = nlohmann::json;

// The last element of the array `list` that satisfies `matches`.
template <typename Match>
const Json* lastMatch(const Json& list, Match&& matches) {
    const Json* found = nullptr;
    for (const Json& element : list.get_ref<const Json::array_t&>())
        if (element.is_object() && matches(element)) found = &element;
    return found;
}

bool sameIndices(const Json& element, std::uint64_t outputIndex, std::uint64_t shutterIndex) {
    auto output = element.find("outputIndex");
    auto shutter = element.find("shutterIndex");
    return output != element.end() && shutter != element.end() && *output == Json(outputIndex) &&
           *shutter == Json(shutterIndex);
}

}  // namespace

Json loadRequestDocument(const std::filesystem::path& package, const Json& assetRef) {
    return parse(verifyAsset(package, assetRef));
}

Json loadHostFramePlan(const std::filesystem::path& package, const Json& request) {
    Json plan = loadRequestDocument(package, request.at("hostFramePlanAsset"));
    if (Json(hash(plan)) != request.at("integration").at("framePlanHash"))
        throw Error("FRAME_PLAN_MISMATCH", "Host plan hash");
    return plan;
}

Json loadEvaluatedStateSet(const std::filesystem::path& package, const Json& request) {
    const Json& asset = request.at("evaluatedStateSetAsset");
    return asset.is_null() ? Json(nullptr) : loadRequestDocument(package, asset);
}

bool isLayerSample(const Json& integration) {
    return integration.at("scope") == "layerSample";
}

double plannedSampleTime(const Json& plan, std::uint64_t outputIndex, std::uint64_t shutterIndex) {
    const Json* sample = lastMatch(plan.at("samples"), [&](const Json& s) {
        return sameIndices(s, outputIndex, shutterIndex);
    });
    if (!sample) throw Error("FRAME_PLAN_MISMATCH", "Missing planned sample");
    return sample->at("sampleTimeSeconds").get<double>();
}

const Json& evaluatedSceneAt(const Json& stateSet, std::uint64_t outputIndex, std::uint64_t shutterIndex,
                             double time) {
    const Json* state = lastMatch(stateSet.at("states"), [&](const Json& s) {
        auto t = s.find("sampleTimeSeconds");
        return sameIndices(s, outputIndex, shutterIndex) && t != s.end() && t->is_number() &&
               t->get<double>() == time;
    });
    if (!state) throw Error("FRAME_PLAN_MISMATCH", "Missing evaluated state");
    return state->at("scene");
}

}  // namespace vr

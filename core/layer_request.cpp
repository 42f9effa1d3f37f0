/*
 * Turns a layer request into the plan and state documents it names, then finds single samples in
 * them. plannedSampleTime picks a time by output and shutter index, and evaluatedSceneAt picks a
 * scene by the same indices plus a time. The lookup helpers yield null for a missing member or an
 * unsuitable type, so malformed documents end in a contract error and not in a failed access.
 */
#include "core/layer_request.h"

#include "core/canonical.h"
#include "core/error.h"
#include "core/json_io.h"
#include "core/package_path.h"

namespace vr {
namespace {

using Json = nlohmann::json;

// Member `key` of `value`, or null when `value` is no object or lacks it.
const Json* member(const Json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

// The last element of the array member `key` of `document` that satisfies
// `matches`; a document without such an array has no match.
template <typename Match>
const Json* lastMatch(const Json& document, const char* key, Match&& matches) {
    const Json* list = member(document, key);
    if (!list || !list->is_array()) return nullptr;
    // The scan does not stop at a match, so of matches at positions 2 and 5 the one at 5 is
    // returned. The pointer refers into `document` and lives no longer than it does.
    const Json* found = nullptr;
    for (const Json& element : *list)
        if (element.is_object() && matches(element)) found = &element;
    return found;
}

bool sameIndices(const Json& element, std::uint64_t outputIndex, std::uint64_t shutterIndex) {
    const Json* output = member(element, "outputIndex");
    const Json* shutter = member(element, "shutterIndex");
    // Compared as JSON values, so an index stored as the string "3" does not match 3 and needs no
    // type check of its own.
    return output && shutter && *output == Json(outputIndex) && *shutter == Json(shutterIndex);
}

const Json* numericTime(const Json& element) {
    const Json* time = member(element, "sampleTimeSeconds");
    return time && time->is_number() ? time : nullptr;
}

Error invalidRequest() {
    return Error("SCHEMA_INVALID", "Invalid layer request");
}

// An asset reference the request names, checked for the members the asset
// check reads, so a malformed request never reaches an unchecked access.
const Json& requestAsset(const Json& request, const char* key, bool nullable) {
    const Json* asset = member(request, key);
    // Even a nullable reference must be present: an explicit null is accepted, a missing key is
    // not.
    if (!asset) throw invalidRequest();
    if (nullable && asset->is_null()) return *asset;
    const Json* path = member(*asset, "path");
    // The unsigned test refuses negative and fractional lengths, which a later
    // get<std::uint64_t>() would silently convert.
    const Json* byteLength = member(*asset, "byteLength");
    const Json* digest = member(*asset, "sha256");
    if (!path || !path->is_string() || !byteLength || !byteLength->is_number_unsigned() || !digest ||
        !digest->is_string())
        throw invalidRequest();
    return *asset;
}

}  // namespace

Json loadRequestDocument(const std::filesystem::path& package, const Json& assetRef) {
    return parse(verifyAsset(package, assetRef));
}

Json loadHostFramePlan(const std::filesystem::path& package, const Json& request) {
    const Json& asset = requestAsset(request, "hostFramePlanAsset", false);
    const Json* integration = member(request, "integration");
    const Json* planHash = integration ? member(*integration, "framePlanHash") : nullptr;
    // Checked before the plan is loaded, so a malformed request fails without reading the file.
    if (!planHash || !planHash->is_string()) throw invalidRequest();
    Json plan = loadRequestDocument(package, asset);
    // The asset digest covered the bytes of the file; this hash is taken over the parsed document.
    if (Json(hash(plan)) != *planHash) throw Error("FRAME_PLAN_MISMATCH", "Host plan hash");
    return plan;
}

Json loadEvaluatedStateSet(const std::filesystem::path& package, const Json& request) {
    const Json& asset = requestAsset(request, "evaluatedStateSetAsset", true);
    return asset.is_null() ? Json(nullptr) : loadRequestDocument(package, asset);
}

bool isLayerSample(const Json& integration) {
    return integration.at("scope") == "layerSample";
}

double plannedSampleTime(const Json& plan, std::uint64_t outputIndex, std::uint64_t shutterIndex) {
    // The numeric time is part of the match, so a later sample without one cannot hide an earlier
    // usable one, and the dereference below cannot meet null.
    const Json* sample = lastMatch(plan, "samples", [&](const Json& s) {
        return sameIndices(s, outputIndex, shutterIndex) && numericTime(s);
    });
    if (!sample) throw Error("FRAME_PLAN_MISMATCH", "Missing planned sample");
    return numericTime(*sample)->get<double>();
}

const Json& evaluatedSceneAt(const Json& stateSet, std::uint64_t outputIndex, std::uint64_t shutterIndex,
                             double time) {
    const Json* state = lastMatch(stateSet, "states", [&](const Json& s) {
        const Json* t = numericTime(s);
        // Times must be equal to the last bit: a caller passing 0.1 + 0.2 would not find a state
        // stored at 0.3. Requiring `scene` here lets the return below dereference it. The result
        // refers into `stateSet`, which must outlive it.
        return sameIndices(s, outputIndex, shutterIndex) && t && t->get<double>() == time && member(s, "scene");
    });
    if (!state) throw Error("FRAME_PLAN_MISMATCH", "Missing evaluated state");
    return *member(*state, "scene");
}

}  // namespace vr

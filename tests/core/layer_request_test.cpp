/*
 * Checks how a layer request's host frame plan and evaluated state set are loaded, and how single
 * samples and scenes are looked up in them. Package writes a plan into a temporary directory and
 * builds a request that agrees with it; the loading tests then spoil one thing in a copy of the
 * request, or the file itself. The lookup tests need no disk and pass JSON straight to
 * plannedSampleTime and evaluatedSceneAt. Failures are told apart by error code and message
 * together, since several of them share a code.
 */
#include "core/canonical.h"
#include "core/layer_request.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

using Json = nlohmann::json;
using test::expectError;

// Size and digest come from the bytes passed in, not from a file, so the reference holds only if
// exactly these bytes are written at the path.
Json assetRef(const std::string& path, const std::string& bytes) {
    return {{"assetId", path}, {"path", path}, {"byteLength", bytes.size()}, {"sha256", sha(bytes)},
            {"mediaType", "application/octet-stream"}};
}

// Frame count and timeline stay fixed whatever samples are given. A test may still list output 1
// at 1.5 seconds, because plannedSampleTime finds it through the samples list.
Json plan(const Json& samples) {
    return {{"schemaVersion", "0.6.0"}, {"sourceRevision", 1}, {"timelineStartSeconds", 0},
            {"timelineEndSeconds", 1}, {"fps", {{"numerator", 24}, {"denominator", 1}}},
            {"startFrame", 0}, {"frameCount", 1},
            {"shutter", {{"angle", 0}, {"steps", 1}, {"alignment", "centered"}, {"weighting", "box"}}},
            {"targetWidth", 64}, {"targetHeight", 32}, {"pipelineProfile", "p"}, {"samples", samples}};
}

Json sample(int output, int shutter, double time) {
    return {{"outputIndex", output}, {"sourceFrame", output}, {"shutterIndex", shutter}, {"sampleTimeSeconds", time}};
}

// Two hashes cover the plan: sha256 in the asset reference is taken over the file's text, and
// framePlanHash over the JSON value. Both must be made from the same plan, or a load that should
// pass is refused.
struct Package {
    test::TempDir dir;
    Json request;

    explicit Package(const Json& hostPlan) {
        const std::string text = jcs(hostPlan);
        test::writeFile(dir / "host" / "plan.json", text);
        request = {{"integration", test::layerIntegration("job-1")},
                   {"hostFramePlanAsset", assetRef("host/plan.json", text)},
                   {"evaluatedStateSetAsset", nullptr}};
        request["integration"]["framePlanHash"] = hash(hostPlan);
    }
};

TEST(LayerRequest, LoadsAVerifiedPlanWhoseHashMatches) {
    Json hostPlan = plan({sample(0, 0, 0.5)});
    Package package(hostPlan);
    EXPECT_EQ(loadHostFramePlan(package.dir.path(), package.request), hostPlan);
    // A null reference means that there is no state set; the result is null JSON and not an error.
    EXPECT_TRUE(loadEvaluatedStateSet(package.dir.path(), package.request).is_null());
}

TEST(LayerRequest, PlanHashAndAssetMismatches) {
    Package package(plan({sample(0, 0, 0.5)}));
    Json request = package.request;
    // File and asset reference still agree here, so only the comparison with framePlanHash can
    // fail.
    request["integration"]["framePlanHash"] = std::string(64, 'b');
    expectError([&] { loadHostFramePlan(package.dir.path(), request); }, "FRAME_PLAN_MISMATCH", "Host plan hash");

    // The plan changed after the request was made: the asset check fails first.
    test::writeFile(package.dir / "host" / "plan.json", jcs(plan({sample(0, 0, 0.75)})));
    // The untouched request still describes the 0.5 plan in both of its hashes, so either check
    // would refuse the new file. The expected code tells which one ran.
    expectError([&] { loadHostFramePlan(package.dir.path(), package.request); }, "SOURCE_HASH_MISMATCH",
                "Resource bytes do not match");
}

TEST(LayerRequest, UnreadMembersStillCountInThePlanHash) {
    Json hostPlan = plan({sample(0, 0, 0.5)});
    hostPlan["targetWidth"] = 9999;  // differs from the job, but is not read
    // The width was changed before this line, so the file, its digest and framePlanHash all
    // include 9999.
    Package package(hostPlan);
    EXPECT_NO_THROW(loadHostFramePlan(package.dir.path(), package.request));
}

TEST(LayerRequest, PlannedSampleLastMatchWins) {
    Json hostPlan = plan({sample(0, 0, 0.5), sample(1, 0, 1.5), sample(0, 0, 0.25), sample(0, 1, 0.75)});
    // Two entries match output 0, shutter 0: first 0.5, later 0.25. The later one is returned.
    EXPECT_EQ(plannedSampleTime(hostPlan, 0, 0), 0.25);
    EXPECT_EQ(plannedSampleTime(hostPlan, 0, 1), 0.75);
    EXPECT_EQ(plannedSampleTime(hostPlan, 1, 0), 1.5);
    // Output 1 exists and shutter 1 exists, but not in the same entry; both indices have to match
    // together.
    expectError([&] { plannedSampleTime(hostPlan, 1, 1); }, "FRAME_PLAN_MISMATCH", "Missing planned sample");
}

TEST(LayerRequest, EvaluatedStateMatchesTimeExactly) {
    // The scene id marks which state was returned, since the scenes are otherwise equal.
    auto state = [](int output, double time, const std::string& id) {
        Json scene = test::validScene();
        scene["id"] = id;
        return Json{{"outputIndex", output}, {"shutterIndex", 0}, {"sampleTimeSeconds", time},
                    {"scene", scene}, {"framePlanHash", std::string(64, 'a')}};
    };
    Json set = {{"schemaVersion", "0.6.0"}, {"framePlanHash", std::string(64, 'a')},
                {"states", {state(0, 0.5, "first"), state(0, 0.5, "second"), state(1, 0.5, "other")}}};
    EXPECT_EQ(evaluatedSceneAt(set, 0, 0, 0.5)["id"], "second");
    // The next double above 0.5 already finds nothing: times are compared without a tolerance.
    expectError([&] { evaluatedSceneAt(set, 0, 0, std::nextafter(0.5, 1.0)); }, "FRAME_PLAN_MISMATCH",
                "Missing evaluated state");
    expectError([&] { evaluatedSceneAt(set, 2, 0, 0.5); }, "FRAME_PLAN_MISMATCH", "Missing evaluated state");
}

TEST(LayerRequest, MistypedPlanAndStateMembersMeanNoMatch) {
    Json textTime = sample(0, 0, 0);
    // The text "0" would match time 0 if strings were converted to numbers.
    textTime["sampleTimeSeconds"] = "0";
    Json textIndex = sample(0, 0, 0);
    textIndex["outputIndex"] = "0";
    // Runs from a plan without samples, through samples that are not a list, to entries with
    // missing or mistyped members. All of them end as an ordinary missing sample, not as a JSON
    // type error.
    const Json plans[] = {Json::object(), Json::array(), Json{{"samples", 5}}, Json{{"samples", {{{"a", 1}}}}},
                          Json{{"samples", {textTime}}}, Json{{"samples", {textIndex}}}};
    for (const Json& bad : plans)
        expectError([&] { plannedSampleTime(bad, 0, 0); }, "FRAME_PLAN_MISMATCH", "Missing planned sample");

    // Matches on both indices and on the time, but carries no scene, so it must count as no match.
    Json noScene = sample(0, 0, 0);
    const Json sets[] = {Json(5), Json{{"states", 5}}, Json{{"states", {textTime}}}, Json{{"states", {noScene}}}};
    for (const Json& bad : sets)
        expectError([&] { evaluatedSceneAt(bad, 0, 0, 0); }, "FRAME_PLAN_MISMATCH", "Missing evaluated state");
    // Indices compare as numbers, whatever their JSON number type.
    Json floatIndices = sample(0, 0, 0.5);
    floatIndices["outputIndex"] = 0.0;
    EXPECT_EQ(plannedSampleTime(Json{{"samples", {floatIndices}}}, 0, 0), 0.5);
    EXPECT_FALSE(isLayerSample(Json{{"scope", "layerFrame"}}));
    EXPECT_TRUE(isLayerSample(Json{{"scope", "layerSample"}}));
}

TEST(LayerRequest, MissingOrMalformedReferencesAreAnInvalidRequest) {
    Package package(plan({sample(0, 0, 0.5)}));
    // One copy per defect. A missing or mistyped framePlanHash is a malformed request, whereas a
    // well-formed but different hash gives FRAME_PLAN_MISMATCH.
    std::vector<Json> requests(7, package.request);
    requests[0].erase("hostFramePlanAsset");
    requests[1]["hostFramePlanAsset"] = "host/plan.json";
    requests[2]["hostFramePlanAsset"]["byteLength"] = "12";
    requests[3]["hostFramePlanAsset"].erase("sha256");
    requests[4]["integration"].erase("framePlanHash");
    requests[5]["integration"]["framePlanHash"] = 5;
    requests[6] = Json::array();
    for (const Json& request : requests)
        expectError([&] { loadHostFramePlan(package.dir.path(), request); }, "SCHEMA_INVALID",
                    "Invalid layer request");

    // Leaving the key out is an error, although a null value under the same key is accepted.
    Json noSet = package.request;
    noSet.erase("evaluatedStateSetAsset");
    Json badSet = package.request;
    badSet["evaluatedStateSetAsset"] = {{"path", 7}};
    for (const Json& request : {noSet, badSet})
        expectError([&] { loadEvaluatedStateSet(package.dir.path(), request); }, "SCHEMA_INVALID",
                    "Invalid layer request");
}

}  // namespace
}  // namespace vr

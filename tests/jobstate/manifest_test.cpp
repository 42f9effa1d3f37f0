/*
 * Pins down the manifest that `checkpoint` assembles from a scene, a job, an optional request and
 * import report, the finished frames and a few run values. Expected hashes are rebuilt from JSON
 * written out here, turned into canonical text and digested, so a change in what enters a hash
 * shows up as a mismatch. The fixture's `build` holds most inputs still, which lets tests compare
 * two manifests and tie a difference to one changed input. Other tests cover refused inputs, and
 * the last one covers the timestamp text.
 */
#include "jobstate/manifest.h"

#include "checkpoint_inputs.h"
#include "core/build_identity.h"
#include "core/canonical.h"
#include "core/capabilities.h"
#include "core/error.h"
#include "jobstate/manifest_at.h"
#include "jobstate/utc_time.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <set>
#include <tuple>
#include <sys/utsname.h>

namespace vr {
namespace {

using Json = nlohmann::json;

struct ManifestTest : ::testing::Test {
    Json scene = test::validScene();
    Json job = test::validJob(scene);
    // The numbers agree with each other: 64 x 32 pixels of 16 bytes make 32768. No such file is
    // written, so the builder has to work from the record alone.
    Json frames = Json::array({{{"outputIndex", 0},
                                {"sourceFrame", 0},
                                {"width", 64},
                                {"height", 32},
                                {"path", "frame_000000.rgba32f"},
                                {"byteLength", 32768},
                                {"sha256", sha("frame")},
                                {"format", "rgba32f"}}});

    // Reads `scene`, `job` and `frames` at the time of the call, so a test can change them first
    // and build again. A nullptr report is passed on as JSON null; it does not select the default
    // report.
    Json build(const Json& request = nullptr, const Json& report = test::importReport(),
               const std::string& state = "rendering", const std::string& updatedAt = test::fixedTime) {
        return checkpoint({.scene = scene,
                           .job = job,
                           .request = request,
                           .importReport = report,
                           .completedFrames = frames,
                           .generation = 5,
                           .previousManifestHash = std::string(64, 'e'),
                           .resolvedThreads = 6,
                           .state = state,
                           .createdAt = "2026-03-01T09:00:00Z"},
                          updatedAt);
    }
};

// Digests the canonical text, so the order in which a test writes an object's keys has no
// influence, while the order of array elements does.
std::string digestOf(const Json& value) {
    return sha(jcs(value));
}

// Every hash rebuilt here from its definition, without the builder's helpers.
TEST_F(ManifestTest, HashesFollowTheirDefinitions) {
    const Json report = test::importReport();
    const Json manifest = build(nullptr, report);

    // Only the id, digest and length of an asset count towards this hash. The entries are ordered
    // by assetId, and an array in another order would give another hash.
    const Json resourceSet = Json::array(
        {{{"assetId", "model"}, {"sha256", sha("model")}, {"byteLength", 5}},
         {{"assetId", "skin-texture"}, {"sha256", sha("skin")}, {"byteLength", 4}}});
    // Ordered by name. Each entry carries the engine's build hash, so a new engine build alters
    // this list and with it the job fingerprint.
    const Json algorithms = Json::array(
        {{{"name", "filter"}, {"version", "gather-uniform-v1"}, {"implementationHash", engineBuildHash}},
         {{"name", "sampler"}, {"version", "stratified-hash-v2"}, {"implementationHash", engineBuildHash}},
         {{"name", "shading"}, {"version", "toon-direct-v1.2"}, {"implementationHash", engineBuildHash}},
         {{"name", "view"}, {"version", "0.6.0"}, {"implementationHash", engineBuildHash}}});
    // Of the quality settings only the shutter enters the frame plan; changing another one alters
    // the job hash but leaves this hash as it is.
    const Json planIdentity = {{"sceneHash", digestOf(scene)},
                               {"fps", {{"numerator", 24}, {"denominator", 1}}},
                               {"startFrame", 0},
                               {"frameCount", 2},
                               {"shutter", job["quality"]["shutter"]}};
    // Generation, state, times and completed frames are left out, so the fingerprint stays the
    // same from one checkpoint of a run to the next.
    const Json fingerprint = {{"sceneHash", digestOf(scene)},
                              {"normalizedJobHash", digestOf(job)},
                              {"resourceSetHash", digestOf(resourceSet)},
                              {"dependencyLockHash", dependencyLockHash},
                              {"engineBuildHash", engineBuildHash},
                              {"backendBuildHash", capabilities()["backendBuildHash"]},
                              {"integrationRequestHash", nullptr},
                              {"algorithms", algorithms}};

    EXPECT_EQ(manifest["normalizedJobHash"], digestOf(job));
    EXPECT_EQ(manifest["resourceSetHash"], digestOf(resourceSet));
    EXPECT_EQ(manifest["framePlanHash"], digestOf(planIdentity));
    EXPECT_EQ(manifest["framePlanHash"], digestOf(framePlanIdentity(scene, job)));
    EXPECT_EQ(manifest["engineBuildHash"], engineBuildHash);
    EXPECT_EQ(manifest["dependencyLockHash"], dependencyLockHash);
    EXPECT_EQ(manifest["backendBuildHash"], capabilities()["backendBuildHash"]);
    // The two texts are joined with nothing between them; a separator would change the digest.
    EXPECT_EQ(manifest["backendBuildHash"], sha(std::string(engineBuildHash) + "cpu-embree"));
    EXPECT_EQ(manifest["jobFingerprint"], digestOf(fingerprint));
    EXPECT_EQ(manifest["algorithms"], algorithms);
    EXPECT_EQ(manifest["integrationRequest"], nullptr);
    EXPECT_EQ(manifest["integrationRequestHash"], nullptr);
    EXPECT_EQ(manifest["importReport"], report);
    EXPECT_EQ(manifest["importReportHash"], digestOf(report));

    Json rest = manifest;
    // A hash cannot cover itself, so contentHash is taken out before the other 29 members are
    // digested.
    rest.erase("contentHash");
    EXPECT_EQ(rest.size(), 29u);
    EXPECT_EQ(manifest["contentHash"], digestOf(rest));
}

TEST_F(ManifestTest, CopiesItsInputsAndFixedValues) {
    const Json manifest = build();
    // The exact count makes a member added to the manifest fail here until the tests take notice
    // of it.
    EXPECT_EQ(manifest.size(), 30u);
    EXPECT_EQ(manifest["schemaVersion"], "0.6.0");
    EXPECT_EQ(manifest["jobId"], "job-1");
    EXPECT_EQ(manifest["generation"], 5);
    EXPECT_EQ(manifest["previousManifestHash"], std::string(64, 'e'));
    EXPECT_EQ(manifest["checkpointRoot"], true);
    EXPECT_EQ(manifest["createdAt"], "2026-03-01T09:00:00Z");
    EXPECT_EQ(manifest["updatedAt"], test::fixedTime);
    EXPECT_EQ(manifest["job"], job);
    EXPECT_EQ(manifest["sceneSnapshot"], scene);
    EXPECT_EQ(manifest["resolvedThreads"], 6);
    EXPECT_EQ(manifest["completedFrames"], frames);
    EXPECT_EQ(manifest["reason"], nullptr);
    EXPECT_EQ(manifest["retryCount"], 0);
    EXPECT_EQ(manifest["encoderResult"], nullptr);

    const Json first = checkpoint({.scene = scene,
                                   .job = job,
                                   .request = nullptr,
                                   .importReport = nullptr,
                                   .completedFrames = Json::array(),
                                   .generation = 0,
                                   .previousManifestHash = "",
                                   .resolvedThreads = 1,
                                   .state = "rendering",
                                   .createdAt = test::fixedTime},
                                  test::fixedTime);
    // The empty text given for a first checkpoint is stored as null, not as an empty string.
    EXPECT_EQ(first["previousManifestHash"], nullptr);
    EXPECT_EQ(first["generation"], 0);
}

// The compiler and platform that built this test, found without the build system.
TEST_F(ManifestTest, RecordsThisBuildsEnvironment) {
    // Clang defines the GNU version macros too, so it has to be tested for first; otherwise a
    // Clang build would be expected to call itself GNU.
    std::string compiler;
#if defined(__clang__)
    compiler = "Clang-" + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
               std::to_string(__clang_patchlevel__);
#else
    compiler = "GNU-" + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
               std::to_string(__GNUC_PATCHLEVEL__);
#endif
    // Asked at run time, while the manifest records the build's platform, so the test must run on
    // the kind of system it was built for. On 64-bit x86 Linux the expected text is
    // "Linux-x86_64".
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    const Json expected = Json::array({{{"key", "compiler"}, {"value", compiler}},
                                       {{"key", "platform"}, {"value", std::string(system.sysname) + "-" + system.machine}}});
    EXPECT_EQ(build()["buildEnvironment"], expected);
}

TEST_F(ManifestTest, WithARequestTheHostsPlanHashIsCopied) {
    Json request = test::layerRequest(scene, job);
    // A value that no computation here yields, so the check below can tell a copied hash from one
    // derived from the scene and job.
    request["integration"]["framePlanHash"] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const Json manifest = build(request);
    EXPECT_EQ(manifest["framePlanHash"], "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    EXPECT_EQ(manifest["integrationRequest"], request);
    EXPECT_EQ(manifest["integrationRequestHash"], digestOf(request));
    // The request's hash is part of the fingerprint, so the same job with and without a request
    // counts as two different jobs.
    EXPECT_NE(manifest["jobFingerprint"], build()["jobFingerprint"]);

    Json withoutPlanHash = request;
    // A number where text is needed surfaces as the JSON library's own exception, not as the
    // schema error that other bad inputs cause.
    withoutPlanHash["integration"]["framePlanHash"] = 7;
    EXPECT_THROW(build(withoutPlanHash), nlohmann::json::exception);
}

TEST_F(ManifestTest, ANullImportReportStillHasAHash) {
    const Json manifest = build(nullptr, nullptr);
    EXPECT_EQ(manifest["importReport"], nullptr);
    // The canonical text of JSON null is the four characters "null", and these are digested.
    // integrationRequestHash differs: without a request it is itself null.
    EXPECT_EQ(manifest["importReportHash"], sha("null"));
}

TEST_F(ManifestTest, OnlyAPausedRenderIsRecoverable) {
    const std::pair<const char*, bool> cases[] = {
        {"rendering", false}, {"paused", true}, {"cancelled", false}, {"completed", false}};
    for (const auto& [state, recoverable] : cases) {
        const Json manifest = build(nullptr, test::importReport(), state);
        EXPECT_EQ(manifest["state"], state);
        EXPECT_EQ(manifest["recoverable"], recoverable) << state;
    }
}

TEST_F(ManifestTest, TheResourceSetIgnoresCatalogueOrder) {
    const Json inOrder = build();
    // Swaps the assets in the fixture, so later calls of `build` see the new order. The snapshot
    // keeps the scene as given, while the resource set sorts its entries and hashes the same.
    std::swap(scene["assets"][0], scene["assets"][1]);
    EXPECT_EQ(build()["resourceSetHash"], inOrder["resourceSetHash"]);
    EXPECT_NE(build()["sceneSnapshot"], inOrder["sceneSnapshot"]);

    // Byte order, not canonical key order: "B" (0x42) sorts before "a" (0x61).
    scene["assets"][0]["id"] = "a";
    scene["assets"][1]["id"] = "B";
    EXPECT_EQ(resourceSet(scene)[0]["assetId"], "B");

    scene["assets"] = Json::array();
    // A scene without assets still gets a hash, that of the two characters of an empty array.
    EXPECT_EQ(build()["resourceSetHash"], sha("[]"));
}

TEST_F(ManifestTest, AnotherTimeChangesOnlyTheTimeAndTheContentHash) {
    const Json earlier = build();
    const Json later = build(nullptr, test::importReport(), "rendering", "2026-03-01T09:05:08Z");
    Json difference = Json::diff(earlier, later);
    // contentHash covers updatedAt, so the two have to change together. A third difference would
    // mean that the time had leaked into another member, such as the fingerprint.
    ASSERT_EQ(difference.size(), 2u) << difference.dump();
    std::set<std::string> changed;
    for (const Json& operation : difference) changed.insert(operation["path"].get<std::string>());
    EXPECT_EQ(changed, (std::set<std::string>{"/updatedAt", "/contentHash"}));
}

TEST_F(ManifestTest, InvalidInputsNameTheirMember) {
    Json badRequest = test::layerRequest(scene, job);
    badRequest.erase("requestId");
    Json badReport = test::importReport();
    badReport["success"] = "yes";
    // Each case spoils one input and leaves the others valid. The thread counts 0 and 1025 are
    // refused, while other tests here build manifests with 1 and 6.
    const std::tuple<Json, Json, std::int32_t, std::string> cases[] = {
        {badRequest, test::importReport(), 2, "/integrationRequest"},
        {nullptr, test::importReport(), 0, "/resolvedThreads"},
        {nullptr, test::importReport(), 1025, "/resolvedThreads"},
        {nullptr, badReport, 2, "/importReport"},
    };
    for (const auto& [request, report, threads, pointer] : cases) {
        try {
            // Generation, previous hash and update time are left to their defaults, so these must
            // be acceptable for the expected member to be the one that is named.
            checkpoint({.scene = scene,
                        .job = job,
                        .request = request,
                        .importReport = report,
                        .completedFrames = frames,
                        .resolvedThreads = threads,
                        .state = "rendering",
                        .createdAt = test::fixedTime});
            ADD_FAILURE() << "accepted, expected a mismatch at " << pointer;
        } catch (const Error& e) {
            EXPECT_EQ(e.code, "SCHEMA_INVALID");
            // Only the beginning is compared, because the pointer may lead deeper into the input,
            // for example to a member inside the import report.
            EXPECT_EQ(e.sourcePointer.substr(0, pointer.size()), pointer) << e.sourcePointer;
            EXPECT_EQ(std::string(e.what()), "Schema mismatch at " + e.sourcePointer);
        }
    }
    // Other previous-hash text passes through and must itself be a digest.
    test::expectError(
        [&] {
            checkpoint({.scene = scene,
                        .job = job,
                        .request = nullptr,
                        .importReport = nullptr,
                        .completedFrames = frames,
                        .generation = 1,
                        .previousManifestHash = "abc",
                        .resolvedThreads = 2,
                        .state = "rendering",
                        .createdAt = test::fixedTime});
        },
                      "SCHEMA_INVALID", "Schema mismatch at /previousManifestHash");
}

TEST_F(ManifestTest, ANonfiniteInputCannotBeHashed) {
    // JSON has no notation for NaN, and the JSON library prints it as null. Without the refusal, a
    // scene holding NaN could hash like one holding null.
    scene["ambientColor"][0] = std::nan("");
    test::expectError([&] { build(); }, "SCHEMA_INVALID", "Nonfinite JSON");
}

TEST(UtcNow, IsTheCurrentTimeInWholeSeconds) {
    // The clock is read on both sides because a second may pass in between: with 10 before and 11
    // after, both 10 and 11 are right answers.
    const std::time_t before = std::time(nullptr);
    const std::string now = utcNow();
    const std::time_t after = std::time(nullptr);
    // A date of 10 characters, a "T", a time of 8 and a "Z" make 20, so a fraction of a second or
    // a numeric offset would be noticed.
    ASSERT_EQ(now.size(), 20u) << now;
    std::tm parsed{};
    ASSERT_NE(strptime(now.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parsed), nullptr) << now;
    // timegm takes the fields as UTC; mktime would shift them by the local time zone and break the
    // comparison outside UTC.
    const std::time_t stamped = timegm(&parsed);
    EXPECT_LE(before, stamped);
    EXPECT_LE(stamped, after);
}

}  // namespace
}  // namespace vr

/*
 * Checks how rendering is entered: makeRenderBackend looks a backend up by its exact id, and
 * render turns down a job with an unsupported integrator before it creates a directory or sends an
 * event. Both refusals carry the code CAPABILITY_UNSUPPORTED.
 */
#include "engine/job/job.h"

#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

TEST(RenderEntry, BackendsByIdExactly) {
    EXPECT_EQ(makeRenderBackend("toon-cpu")->id(), "toon-cpu");
    EXPECT_EQ(makeRenderBackend("pbr-cpu")->id(), "pbr-cpu");
    EXPECT_EQ(makeRenderBackend("standard-cpu")->id(), "standard-cpu");
    // A shortened id, another case or a trailing space finds no backend.
    for (const char* id : {"toon", "Toon-cpu", "", "pbr-cpu "})
        test::expectError([&] { makeRenderBackend(id); }, "CAPABILITY_UNSUPPORTED", "Render backend unsupported");
}

TEST(RenderEntry, UnsupportedIntegratorTouchesNothing) {
    const Json scene = test::validScene();
    // Wrong case, a shorter version, a number, a missing key, a missing quality object and a job
    // that is no object must give one and the same error.
    std::vector<Json> jobs(6, test::validJob(scene));
    jobs[0]["quality"]["integratorVersion"] = "Toon-direct-v1.2";
    jobs[1]["quality"]["integratorVersion"] = "toon-direct-v1";
    jobs[2]["quality"]["integratorVersion"] = 12;
    jobs[3]["quality"].erase("integratorVersion");
    jobs[4].erase("quality");
    jobs[5] = Json::array();
    for (const Json& job : jobs) {
        test::TempDir dir;
        const fs::path output = dir / "out" / "deeper";
        Control control;
        int events = 0;
        test::expectError(
            [&] {
                render(dir.path(), output, scene, job, nullptr, control,
                       [&](const std::string&, const Json&) { ++events; });
            },
            "CAPABILITY_UNSUPPORTED", "Render integrator unsupported");
        EXPECT_FALSE(fs::exists(dir / "out"));
        EXPECT_EQ(events, 0);
    }
}

}  // namespace
}  // namespace vr

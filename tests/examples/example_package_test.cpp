// The bundled example: the committed files are exactly what the generator
// writes, and its scene and jobs pass the rules a render applies first.

#include "core/json_io.h"
#include "core/job_rules.h"
#include "core/package_path.h"
#include "core/scene_rules.h"
#include "core/schema.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vr {
namespace {

namespace fs = std::filesystem;

// Checks the committed example against its generator and the core rules. One test runs the
// generator into a temporary directory and compares each regular file it writes with its namesake
// here. The other loads the committed scene once, then checks its assets and the three jobs
// against it.
const fs::path examples = VR_EXAMPLES_DIR;

TEST(ExamplePackage, CommittedFilesMatchTheGenerator) {
    test::TempDir fresh;
    const test::ProcessResult run = test::runProcess(VR_MAKE_EXAMPLE, {fresh.path().string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fresh.path())) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), fresh.path());
        EXPECT_EQ(read(entry.path()), read(examples / relative))
            << relative << " is stale: run vr_make_example " << examples;
        ++files;
    }
    // The loop compares nothing when the generator writes nothing, so the count is what makes an
    // empty or partial run fail.
    EXPECT_EQ(files, 8);
}

TEST(ExamplePackage, SceneAssetsAndJobsPassTheirRules) {
    const Json scene = load(examples / "turntable/scene.json");
    EXPECT_NO_THROW(validateScene(scene));
    for (const Json& asset : scene.at("assets")) {
        EXPECT_NO_THROW(verifyAsset(examples / "turntable", asset));
        // Only mesh assets have a JSON payload to check against the schema; other kinds stop at
        // verifyAsset.
        if (asset.at("kind") == "mesh") {
            const fs::path payload = examples / "turntable" / asset.at("path").get<std::string>();
            EXPECT_NO_THROW(validate("GeometryPayload", load(payload)));
        }
    }
    for (const char* name : {"turntable.json", "turntable-small.json", "turntable-640.json"})
        EXPECT_NO_THROW(validateJob(scene, load(examples / "jobs" / name))) << name;
}

}  // namespace
}  // namespace vr

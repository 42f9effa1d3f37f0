#include "jobstate/checkpoint_store.h"

#include "checkpoint_inputs.h"
#include "core/canonical.h"
#include "core/json_io.h"
#include "jobstate/generation_check.h"
#include "jobstate/generations.h"
#include "jobstate/manifest_at.h"
#include "jobstate/output_lease.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Links planted in an output directory, pointing to files in another one.
// Whether the targets exist or not, nothing done in the output directory may
// change the other one: writes, removals and renames act on the links.
TEST(PlantedLinks, LeaseCheckpointsAndResumeLeaveTheirTargetsAlone) {
    const Json scene = test::validScene();
    Json job = test::validJob(scene);
    job["frameCount"] = 4;
    const std::vector<std::string> planted = {
        ".owner.json", ".owner.json.tmp", "job.json", "job.json.tmp", "job.g000000000000.json",
        "job.g000000000000.json.tmp", "job.g000000000001.json.tmp", "job.g000000000000.json.corrupt",
    };
    for (const bool targetsExist : {true, false}) {
        SCOPED_TRACE(targetsExist ? "links to existing files" : "links to missing files");
        test::TempDir outside;
        test::TempDir output;
        for (const std::string& name : planted) {
            const fs::path target = outside / ((targetsExist ? "" : "absent") + name);
            if (targetsExist) test::writeFile(target, "outside " + name);
            fs::create_symlink(target, output / name);
        }
        // A listed frame that is a link: its record matches the target's bytes.
        Json linkedFrame;
        {
            test::TempDir scratch;
            const fs::path frameHome = targetsExist ? outside.path() : scratch.path();
            linkedFrame = test::writeFrame(frameHome, job, 2);
            fs::create_symlink(outside / (targetsExist ? "" : "absent") / linkedFrame["path"].get<std::string>(),
                               output / linkedFrame["path"].get<std::string>());
        }
        const auto outsideBefore = test::snapshot(outside.path());

        if (targetsExist) {
            EXPECT_THROW(OutputLease(output.path(), scene, job), Error);  // its record is the outside text
        } else {
            OutputLease lease(output.path(), scene, job);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(output / ".owner.json")));
        }

        Json frames = Json::array();
        std::string previous;
        for (std::uint64_t i = 0; i < 4; ++i) {
            frames.push_back(i == 2 ? linkedFrame : test::writeFrame(output.path(), job, i));
            const std::uint64_t generation = nextGeneration(output.path());
            const Json manifest = checkpoint({.scene = scene,
                                              .job = job,
                                              .request = nullptr,
                                              .importReport = nullptr,
                                              .completedFrames = frames,
                                              .generation = generation,
                                              .previousManifestHash = previous,
                                              .resolvedThreads = 2,
                                              .state = "rendering",
                                              .createdAt = test::fixedTime},
                                             test::fixedTime);
            writeCheckpoint(output.path(), manifest);
            previous = manifest["contentHash"];
            if (i == 1) {  // damaged, so that the next write quarantines it
                Json altered = manifest;
                altered["resolvedThreads"] = 5;
                test::writeFile(output / generationFileName(generation), jcs(altered));
            }
        }
        // The two generations left list the linked frame, so neither resumes.
        EXPECT_EQ(readCheckpoint(output.path(), scene, job, nullptr), nullptr);
        test::expectError(
            [&] {
                resumableManifest(output / generationFileName(nextGeneration(output.path()) - 1),
                                  resumeInputs(scene, job, nullptr));
            },
            "PACKAGE_INVALID", "Symlink resource is forbidden");

        EXPECT_EQ(test::snapshot(outside.path()), outsideBefore);
        const auto inside = test::snapshot(output.path());
        EXPECT_EQ(inside.at("job.json").substr(0, 5), "file ");
        // Temporary names that were written through are gone; with existing
        // targets the lease stopped early and generation 0 was never written.
        std::vector<std::string> written = {"job.json.tmp", "job.g000000000001.json.tmp"};
        if (!targetsExist) written.insert(written.end(), {".owner.json.tmp", "job.g000000000000.json.tmp"});
        for (const std::string& name : written) EXPECT_EQ(inside.count(name), 0u) << name;
        EXPECT_EQ(inside.at("job.g000000000000.json.corrupt").substr(0, 8), "link to ");
        std::size_t quarantined = 0;
        for (const auto& [name, description] : inside)
            if (name.ends_with(".corrupt") && description.starts_with("file ")) ++quarantined;
        EXPECT_EQ(quarantined, 1u);
    }
}

}  // namespace
}  // namespace vr

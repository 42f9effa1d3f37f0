/*
 * Exercises the checkpoint store on real temporary directories: generations are written, damaged
 * or replaced on disk, then read back to see which one a resumed render would get. Reading falls
 * back to an older usable generation and leaves the directory alone; writing the next generation
 * is what prunes old files and moves damaged ones aside. The resume table changes one thing at a
 * time in the newer of two generations and checks both the reported reason and the fallback. A
 * last test checks the float scan on chosen bit patterns.
 */
#include "jobstate/checkpoint_store.h"

#include "checkpoint_inputs.h"
#include "core/canonical.h"
#include "core/json_io.h"
#include "jobstate/generation_check.h"
#include "jobstate/generations.h"
#include "jobstate/manifest.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace vr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// GoogleTest builds a new fixture for each test, so a test may change the job freely. The scene
// must be declared before the job, which is initialised from it.
struct CheckpointStoreTest : ::testing::Test {
    test::TempDir dir;
    Json scene = test::validScene();
    Json job = test::validJob(scene);

    fs::path generationFile(std::uint64_t generation) const { return dir / generationFileName(generation); }

    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& [name, description] : test::snapshot(dir.path())) found.push_back(name);
        return found;
    }
};

// An empty directory is a normal start: numbering begins at 0 and reading returns a null record,
// not an error.
TEST_F(CheckpointStoreTest, ANewDirectoryHasNothingToResume) {
    EXPECT_EQ(nextGeneration(dir.path()), 0u);
    EXPECT_EQ(readCheckpoint(dir.path(), scene, job, nullptr), nullptr);
}

TEST_F(CheckpointStoreTest, KeepsTheTwoNewestGenerationsAndQuarantinesTheRest) {
    Json manifests = Json::array();
    std::string previous;
    for (std::uint64_t generation = 0; generation < 4; ++generation) {
        // The next number is derived from what is in the directory, so it has to be checked before
        // each write.
        ASSERT_EQ(nextGeneration(dir.path()), generation);
        Json manifest = checkpoint({.scene = scene,
                                    .job = job,
                                    .request = nullptr,
                                    .importReport = nullptr,
                                    .completedFrames = Json::array(),
                                    .generation = generation,
                                    .previousManifestHash = previous,
                                    .resolvedThreads = 2,
                                    .state = "rendering",
                                    .createdAt = test::fixedTime});
        writeCheckpoint(dir.path(), manifest);
        // Links each generation to the one before it through its content hash.
        previous = manifest["contentHash"];
        manifests.push_back(manifest);
    }
    // Generations 0 and 1 were intact and are simply gone, with no .corrupt copy left; quarantine
    // applies to files that fail the check.
    EXPECT_EQ(names(), (std::vector<std::string>{"job.g000000000002.json", "job.g000000000003.json", "job.json"}));
    EXPECT_EQ(read(generationFile(3)), jcs(manifests[3]));
    // The pointer repeats the content hash of the manifest it names, and both files are stored in
    // canonical form, so their bytes can be compared exactly.
    EXPECT_EQ(read(dir / "job.json"),
              jcs(Json{{"schemaVersion", "0.6.0"},
                       {"generation", 3},
                       {"manifest", "job.g000000000003.json"},
                       {"contentHash", manifests[3]["contentHash"]}}));
    EXPECT_EQ(readCheckpoint(dir.path(), scene, job, nullptr), manifests[3]);

    // Generation 2 altered in one value, a valid generation of another job as
    // number 1, and an older quarantined file in the way of its quarantine.
    Json altered = manifests[2];
    // The contentHash is left as it was, so it no longer matches the record.
    altered["resolvedThreads"] = 3;
    test::writeFile(generationFile(2), jcs(altered));
    Json otherJob = job;
    otherJob["jobId"] = "job-2";
    test::writeFile(generationFile(1), jcs(test::manifestFor(scene, otherJob, Json::array(), 1)));
    test::writeFile(dir / "job.g000000000001.json.corrupt", "quarantined before");
    const auto beforeRead = test::snapshot(dir.path());
    EXPECT_EQ(readCheckpoint(dir.path(), scene, job, nullptr), manifests[3]);
    EXPECT_EQ(test::snapshot(dir.path()), beforeRead);  // reading changes nothing

    // This write does the clean-up. Generation 2 moves to its .corrupt name, but generation 1
    // stays where it is because its quarantine name is taken, and the earlier quarantined file
    // keeps its contents. Generation 3 remains as the older of the two kept.
    writeCheckpoint(dir.path(), test::manifestFor(scene, job, Json::array(), 4));
    EXPECT_EQ(names(), (std::vector<std::string>{"job.g000000000001.json", "job.g000000000001.json.corrupt",
                                                 "job.g000000000002.json.corrupt", "job.g000000000003.json",
                                                 "job.g000000000004.json", "job.json"}));
    EXPECT_EQ(read(dir / "job.g000000000001.json.corrupt"), "quarantined before");
    EXPECT_EQ(read(dir / "job.g000000000002.json.corrupt"), jcs(altered));
    EXPECT_EQ(readCheckpoint(dir.path(), scene, job, nullptr)["generation"], 4);
}

TEST_F(CheckpointStoreTest, AFailedWriteLeavesThePointerAndTheOlderGenerations) {
    for (std::uint64_t generation = 0; generation < 3; ++generation)
        writeCheckpoint(dir.path(), test::manifestFor(scene, job, Json::array(), generation));
    const auto before = test::snapshot(dir.path());

    Json unsealed = test::manifestFor(scene, job, Json::array(), 3);
    // The record still has the right shape, so it reaches the disk and fails when it is read back.
    unsealed["contentHash"] = std::string(64, '0');
    test::expectError([&] { writeCheckpoint(dir.path(), unsealed); }, "MANIFEST_UNRECOVERABLE",
                      "Checkpoint readback failed");
    auto after = test::snapshot(dir.path());
    // The rejected file itself stays behind. With it set aside the directory must match the
    // earlier snapshot, which shows that neither the pointer nor the pruning of generation 1 ran.
    EXPECT_EQ(after.erase("job.g000000000003.json"), 1u);
    EXPECT_EQ(after, before);

    // A schema error is raised before a file is created. Number 4 is used because the file of
    // generation 3 is still there from the failure above, which would spoil the existence check.
    Json invalid = test::manifestFor(scene, job, Json::array(), 4);
    invalid["state"] = "resting";
    test::expectError([&] { writeCheckpoint(dir.path(), invalid); }, "SCHEMA_INVALID", "Schema mismatch at /state");
    EXPECT_FALSE(fs::exists(generationFile(4)));
}

// One reason to skip a generation: a change to the newer of two generations
// (the older lists frame 0, the newer frames 0 and 1) or to its files.
struct ResumeCase {
    const char* title;
    // Edits the record in memory and, where needed, the frame files; the test itself writes the
    // manifest back afterwards.
    std::function<void(Json& newest, const fs::path& dir, const Json& job)> mutate;
    std::string code;
    std::string message;
    // Recomputes the contentHash after the change, so that the case fails for its own reason and
    // not because the seal is broken.
    bool reseal = true;
    // Gives both generations and the resuming render the same request, for cases where the change
    // removes or replaces it.
    bool renderHasRequest = false;
};

// Updates length and digest along with the file, so the byte comparison passes and the later
// checks on size and float values are reached. The frame must be a reference into the manifest, or
// the new values would be lost.
void rewriteFrame(const fs::path& dir, Json& frame, const std::function<void(std::string&)>& change) {
    std::string bytes = read(dir / frame["path"].get<std::string>());
    change(bytes);
    test::writeFile(dir / frame["path"].get<std::string>(), bytes);
    frame["byteLength"] = bytes.size();
    frame["sha256"] = sha(bytes);
}

// Counts in 4-byte words: word 77 covers bytes 308 to 311. The word must lie inside the buffer, as
// nothing here grows it.
void putFloat(std::string& bytes, std::size_t word, float value) {
    std::memcpy(bytes.data() + 4 * word, &value, 4);
}

TEST_F(CheckpointStoreTest, ResumeSkipsEachUnusableGenerationForTheOneBefore) {
    job["startFrame"] = 3000000000;  // above 2^31
    // Frames 0 and 1 are listed as complete and frame 2 is still to do, so 3 is the first index
    // outside the job.
    job["frameCount"] = 3;
    // Has to follow the changes to the job, because the request embeds a copy of it.
    const Json request = test::layerRequest(scene, job);
    Json otherRequest = request;
    otherRequest["sampleTimeSeconds"] = 0.75;
    const std::string otherDigest(64, '9');

    const std::vector<ResumeCase> cases = {
        {"a frame altered", [](Json&, const fs::path& d, const Json&) {
             std::string bytes = read(d / "frame_000001.rgba32f");
             // One flipped bit keeps the length the same, so the digest alone gives the change
             // away.
             bytes[100] ^= 1;
             test::writeFile(d / "frame_000001.rgba32f", bytes);
         }, "SOURCE_HASH_MISMATCH", "Resource bytes do not match"},
        {"a frame deleted", [](Json&, const fs::path& d, const Json&) { fs::remove(d / "frame_000001.rgba32f"); },
         "IO_ERROR", "Cannot open frame_000001.rgba32f"},
        {"a NaN word", [](Json& m, const fs::path& d, const Json&) {
             rewriteFrame(d, m["completedFrames"][1], [](std::string& b) {
                 putFloat(b, 77, std::numeric_limits<float>::quiet_NaN());
             });
         }, "FRAME_NONFINITE", "Invalid checkpoint float"},
        {"an infinite word", [](Json& m, const fs::path& d, const Json&) {
             rewriteFrame(d, m["completedFrames"][1], [](std::string& b) {
                 // The very last word, to show that the scan reaches the end of the file.
                 putFloat(b, b.size() / 4 - 1, -std::numeric_limits<float>::infinity());
             });
         }, "FRAME_NONFINITE", "Invalid checkpoint float"},
        {"a float file of the wrong size", [](Json& m, const fs::path& d, const Json&) {
             // Drops one pixel of four floats. The record agrees with the shortened file, leaving
             // the mismatch with width and height to be found.
             rewriteFrame(d, m["completedFrames"][1], [](std::string& b) { b.resize(b.size() - 16); });
         }, "FRAME_LAYOUT_INVALID", "Float file size"},
        {"a repeated outputIndex", [](Json& m, const fs::path&, const Json&) {
             m["completedFrames"][1] = m["completedFrames"][0];
         }, "MANIFEST_UNRECOVERABLE", "Checkpoint frame identity mismatch"},
        {"an outputIndex beyond the job", [](Json& m, const fs::path&, const Json& j) {
             m["completedFrames"][1]["outputIndex"] = 3;
             // Kept in step with the index, 3000000003 for index 3, so the range of outputIndex is
             // what fails.
             m["completedFrames"][1]["sourceFrame"] = j["startFrame"].get<std::uint64_t>() + 3;
         }, "MANIFEST_UNRECOVERABLE", "Checkpoint frame identity mismatch"},
        {"a sourceFrame off by one", [](Json& m, const fs::path&, const Json& j) {
             // Index 1 belongs to source frame 3000000001; this records 3000000002.
             m["completedFrames"][1]["sourceFrame"] = j["startFrame"].get<std::uint64_t>() + 2;
         }, "MANIFEST_UNRECOVERABLE", "Checkpoint frame identity mismatch"},
        {"a sourceFrame off by 2^32", [](Json& m, const fs::path&, const Json& j) {
             // 7294967297 instead of 3000000001: the two share their low 32 bits, so a comparison
             // cut to 32 bits would accept it.
             m["completedFrames"][1]["sourceFrame"] = j["startFrame"].get<std::uint64_t>() + 1 + (1ull << 32);
         }, "MANIFEST_UNRECOVERABLE", "Checkpoint frame identity mismatch"},
        {"another width", [](Json& m, const fs::path&, const Json&) { m["completedFrames"][1]["width"] = 65; },
         "MANIFEST_UNRECOVERABLE", "Checkpoint frame identity mismatch"},
        {"another scene value", [](Json& m, const fs::path&, const Json&) {
             m["sceneSnapshot"]["ambientColor"][0] = 0.2;
         }, "MANIFEST_UNRECOVERABLE", "Resume input/build fingerprint differs"},
        {"another job document", [](Json& m, const fs::path&, const Json&) {
             m["job"]["quality"]["seed"] = 8;
             // With its job hash updated the record is consistent in itself, and the difference
             // shows only against the job being resumed. The request cases below update their hash
             // for the same reason.
             m["normalizedJobHash"] = hash(m["job"]);
         }, "MANIFEST_UNRECOVERABLE", "Resume input/build fingerprint differs"},
        {"another engine build", [otherDigest](Json& m, const fs::path&, const Json&) {
             m["engineBuildHash"] = otherDigest;
         }, "MANIFEST_UNRECOVERABLE", "Resume input/build fingerprint differs"},
        {"another dependency lock", [otherDigest](Json& m, const fs::path&, const Json&) {
             m["dependencyLockHash"] = otherDigest;
         }, "MANIFEST_UNRECOVERABLE", "Resume input/build fingerprint differs"},
        {"a request where the render has none", [request](Json& m, const fs::path&, const Json&) {
             m["integrationRequest"] = request;
             m["integrationRequestHash"] = hash(request);
         }, "MANIFEST_UNRECOVERABLE", "Resume input/build fingerprint differs"},
        {"no request where the render has one", [](Json& m, const fs::path&, const Json&) {
             m["integrationRequest"] = nullptr;
             m["integrationRequestHash"] = nullptr;
         }, "MANIFEST_UNRECOVERABLE", "Resume input/build fingerprint differs", true, true},
        {"another request", [otherRequest](Json& m, const fs::path&, const Json&) {
             m["integrationRequest"] = otherRequest;
             m["integrationRequestHash"] = hash(otherRequest);
         }, "MANIFEST_UNRECOVERABLE", "Resume input/build fingerprint differs", true, true},
        {"a value altered without resealing", [](Json& m, const fs::path&, const Json&) { m["resolvedThreads"] = 3; },
         "MANIFEST_UNRECOVERABLE", "Invalid generation", false},
    };
    for (const ResumeCase& resume : cases) {
        SCOPED_TRACE(resume.title);
        test::TempDir out;
        const Json renderRequest = resume.renderHasRequest ? request : Json(nullptr);
        const Json frame0 = test::writeFrame(out.path(), job, 0);
        const Json frame1 = test::writeFrame(out.path(), job, 1);
        const Json older = test::manifestFor(scene, job, Json::array({frame0}), 0, renderRequest);
        Json newest = test::manifestFor(scene, job, Json::array({frame0, frame1}), 1, renderRequest);
        writeCheckpoint(out.path(), older);
        writeCheckpoint(out.path(), newest);
        // Proves that the newer generation is usable before the change, so the fallback further
        // down can be put down to the mutation.
        ASSERT_EQ(readCheckpoint(out.path(), scene, job, renderRequest), newest);

        resume.mutate(newest, out.path(), job);
        if (resume.reseal) newest = test::resealed(newest);
        // Written directly, since the store reads back and checks what it writes. The pointer
        // still names generation 1 with its earlier hash.
        test::writeFile(out / generationFileName(1), jcs(newest));

        // Reading the directory skips a bad generation without saying why, so the reason is
        // checked on the single file first.
        test::expectError([&] { resumableManifest(out / generationFileName(1), resumeInputs(scene, job, renderRequest)); },
                          resume.code, resume.message);
        EXPECT_EQ(readCheckpoint(out.path(), scene, job, renderRequest), older);
    }
}

TEST_F(CheckpointStoreTest, LayoutAloneDoesNotInvalidateAGeneration) {
    const Json manifest = test::manifestFor(scene, job, Json::array(), 0);
    // The contentHash is taken over the canonical form, so indentation and key order on disk do
    // not matter.
    test::writeFile(generationFile(0), manifest.dump(2));  // keys in another order, blanks
    EXPECT_EQ(readCheckpoint(dir.path(), scene, job, nullptr), manifest);
    writeCheckpoint(dir.path(), test::manifestFor(scene, job, Json::array(), 1));
    // Still under its own name after the next write, so it was not taken for damaged.
    EXPECT_TRUE(fs::exists(generationFile(0)));
}

TEST_F(CheckpointStoreTest, DamagedGenerationsAreSkippedThenQuarantined) {
    const Json valid = test::manifestFor(scene, job, Json::array(), 0);
    const std::string text = jcs(test::manifestFor(scene, job, Json::array(), 1));
    Json otherJob = job;
    otherJob["jobId"] = "job-2";
    // The bytes fail at different depths: some do not parse, some parse but are no manifest, and
    // the last is a valid manifest of a different job.
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"truncated", text.substr(0, text.size() / 2)},
        {"not JSON", "\x89PNG\r\n"},
        {"empty", ""},
        {"nested too deep", std::string(600, '[') + std::string(600, ']')},
        {"not a manifest", "{\"generation\":1}"},
        {"another job's", jcs(test::manifestFor(scene, otherJob, Json::array(), 1))},
    };
    for (const auto& [title, bytes] : damaged) {
        SCOPED_TRACE(title);
        test::TempDir out;
        writeCheckpoint(out.path(), valid);
        test::writeFile(out / generationFileName(1), bytes);
        EXPECT_EQ(readCheckpoint(out.path(), scene, job, nullptr), valid);
        // Reading passed over the damaged file but did not move it; that waits for the next write.
        EXPECT_TRUE(fs::exists(out / generationFileName(1)));

        writeCheckpoint(out.path(), test::manifestFor(scene, job, Json::array(), 2));
        EXPECT_FALSE(fs::exists(out / generationFileName(1)));
        // Quarantine renames the file with its bytes intact.
        EXPECT_EQ(read(out / (generationFileName(1) + ".corrupt")), bytes);
        // The damaged generation does not count towards the two that are kept. If it did,
        // generation 0 would have been pruned in favour of 1 and 2.
        EXPECT_TRUE(fs::exists(out / generationFileName(0)));
    }
}

TEST(FloatScan, FindsEveryWordWithAllExponentBitsSet) {
    // The finite patterns include zero, 1.0, the largest finite values of both signs and the
    // smallest subnormal. The others have all eight exponent bits set: both infinities, then NaNs
    // with different mantissas, where 0x7f800001 has just the lowest bit set.
    const std::pair<std::uint32_t, bool> words[] = {
        {0x00000000, true},  {0x3f800000, true},  {0x7f7fffff, true},  {0xff7fffff, true}, {0x00000001, true},
        {0x7f800000, false}, {0xff800000, false}, {0x7fc00000, false}, {0x7f800001, false}, {0xffffffff, false},
    };
    for (const auto& [word, finite] : words) {
        // Little-endian bytes, whatever the host's order, at every place of
        // five words: either half of a pair, or the odd one at the end.
        for (int place = 0; place < 5; ++place) {
            // The other four words stay zero, which is finite, so the result depends on the one
            // word placed here.
            std::string bytes(20, '\0');
            // Lowest byte first: 0x3f800000 at place 4 puts 00 00 80 3f into bytes 16 to 19.
            for (int i = 0; i < 4; ++i) bytes[4 * place + i] = static_cast<char>(word >> (8 * i));
            EXPECT_EQ(allFloatsFinite(bytes), finite) << std::hex << word << " at " << place;
        }
    }
}

}  // namespace
}  // namespace vr

#include "jobstate/checkpoint_store.h"

#include "core/canonical.h"
#include "core/error.h"
#include "core/file_step.h"
#include "core/json_io.h"
#include "core/schema.h"
#include "jobstate/generations.h"
#include "jobstate/generation_check.h"

#include <charconv>
#include <cstdio>
#include <fcntl.h>

namespace vr {
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr std::uint64_t maxSafeInteger = 9007199254740991;

// Renames a file that failed verification to "<name>.corrupt". An existing
// quarantined file is never replaced, and a failing rename is left alone:
// the file is tried again at the next write.
void quarantine(const fs::path& file) {
    if (!fileStepAllowed(FileStep::quarantine)) return;
    fs::path target = file;
    target += ".corrupt";
    (void)::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
}

// A generation this job may keep: intact and of the same job. Throws otherwise.
void checkGeneration(const fs::path& file, const Json& normalizedJobHash) {
    if (loadGeneration(file).at("normalizedJobHash") != normalizedJobHash)
        throw Error("MANIFEST_UNRECOVERABLE", "Invalid generation");
}

// Keeps the two newest valid generations and quarantines every file that
// fails; only a directory that cannot be listed fails the prune.
void prune(const fs::path& dir, const Json& normalizedJobHash) {
    int valid = 0;
    for (const fs::path& file : generations(dir)) {
        try {
            checkGeneration(file, normalizedJobHash);
        } catch (const std::exception&) {
            quarantine(file);
            continue;
        }
        if (++valid < 3) continue;
        std::error_code error;
        if (!fileStepAllowed(FileStep::remove) || !fs::remove(file, error)) quarantine(file);
    }
}

}  // namespace

std::uint64_t nextGeneration(const fs::path& dir) {
    std::uint64_t next = 0;
    for (const fs::path& file : generations(dir)) {
        const std::string name = file.filename().string();
        const std::string_view digits = *generationDigits(name);
        std::uint64_t number = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error != std::errc() || number >= maxSafeInteger)
            throw Error("MANIFEST_UNRECOVERABLE", "Generation exceeds SafeInt");
        next = std::max(next, number + 1);
    }
    return next;
}

void writeCheckpoint(const fs::path& dir, const Json& manifest) {
    validate("Manifest", manifest);
    const std::uint64_t generation = manifest.at("generation").get<std::uint64_t>();
    const std::string name = generationFileName(generation);
    atomicWrite(dir / name, jcs(manifest));

    Json written = load(dir / name);
    if (written.is_object()) written.erase("contentHash");
    if (!written.is_object() || hash(written) != manifest.at("contentHash"))
        throw Error("MANIFEST_UNRECOVERABLE", "Checkpoint readback failed");

    const Json pointer = {{"schemaVersion", "0.6.0"},
                          {"generation", manifest.at("generation")},
                          {"manifest", name},
                          {"contentHash", manifest.at("contentHash")}};
    atomicWrite(dir / "job.json", jcs(pointer));
    prune(dir, manifest.at("normalizedJobHash"));
}

Json readCheckpoint(const fs::path& dir, const Json& scene, const Json& job, const Json& request) {
    const ResumeInputs inputs = resumeInputs(scene, job, request);
    for (const fs::path& file : generations(dir)) {
        try {
            return resumableManifest(file, inputs);
        } catch (const std::exception&) {
            // Not resumable; an older generation may be.
        }
    }
    return nullptr;
}

}  // namespace vr

#include "jobstate/output_lease.h"

#include "core/build_identity.h"
#include "core/canonical.h"
#include "core/error.h"
#include "core/json_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vr {
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

Error busy() {
    return Error("OUTPUT_BUSY", "Output directory is locked");
}

// The descriptor with an exclusive lock taken at once. flock, not fcntl or
// lockf: those locks belong to the process, so a second lease in this process
// would succeed and any close would drop the lock.
Descriptor locked(int fd) {
    Descriptor held(fd);
    if (!held.open() || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0) throw busy();
    return held;
}

// Whether the locked descriptor is still the regular file `name` in the
// directory: one removed or replaced between open and lock would guard nothing.
bool locksEntry(const Descriptor& lockFile, const Descriptor& directory, const char* name) {
    struct stat opened {}, named {};
    return ::fstat(lockFile.get(), &opened) == 0 &&
           ::fstatat(directory.get(), name, &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(opened.st_mode) &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Binds the directory to this job, scene and build on first use; later
// renders must match the record exactly.
void claimOwnership(const fs::path& output, const Json& scene, const Json& job) {
    const Json record = {{"jobId", job.at("jobId")},
                         {"normalizedJobHash", hash(job)},
                         {"sceneHash", hash(scene)},
                         {"engineBuildHash", engineBuildHash},
                         {"dependencyLockHash", dependencyLockHash}};
    const fs::path ownerFile = output / ".owner.json";
    if (!fs::exists(ownerFile)) {
        atomicWrite(ownerFile, jcs(record));
        return;
    }
    const Json owner = load(ownerFile);
    // Anything without this job's id as text belongs to another job.
    const bool sameJob = owner.is_object() && owner.contains("jobId") && owner.at("jobId").is_string() &&
                         owner.at("jobId") == record.at("jobId");
    if (!sameJob) throw Error("JOB_ID_MISMATCH", "Output belongs to another job");
    if (owner != record) throw Error("MANIFEST_UNRECOVERABLE", "Resume input/build fingerprint differs");
}

}  // namespace

OutputLease::OutputLease(const fs::path& output, const Json& scene, const Json& job) {
    fs::create_directories(output);
    // The directory is locked first: one that holds files cannot be unlinked,
    // so a lock file removed during a render lets no second render in. Links
    // are refused, and programs started meanwhile inherit neither lock.
    directory_ = locked(::open(output.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const char* const lockName = ".render.lock";
    lockFile_ = locked(::openat(directory_.get(), lockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!locksEntry(lockFile_, directory_, lockName)) throw busy();
    // A throw from here on still closes both descriptors: they are members.
    claimOwnership(output, scene, job);
}

}  // namespace vr

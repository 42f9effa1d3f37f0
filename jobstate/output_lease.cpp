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

// Whether the locked descriptor is still the regular file at `path`: one
// removed or replaced between open and lock would guard nothing.
bool locksPath(int fd, const fs::path& path) {
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISREG(opened.st_mode) &&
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
    const fs::path lockFile = output / ".render.lock";
    // flock, not fcntl or lockf: those locks belong to the process, so a second
    // lease in this process would succeed and any close would drop the lock.
    // A planted link is refused, and programs started meanwhile do not inherit the lock.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw busy();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !locksPath(fd, lockFile)) {
        ::close(fd);
        throw busy();
    }
    fd_ = fd;
    try {
        claimOwnership(output, scene, job);
    } catch (...) {
        // A throwing constructor runs no destructor.
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

OutputLease::~OutputLease() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace vr

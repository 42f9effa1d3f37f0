/*
 * Exercises OutputLease on real directories: what it creates, when it refuses and what it leaves
 * behind once it ends. Tests hold a lease in a narrow scope or an optional, then probe its two
 * flock locks from fresh descriptors through lockable and lockIsFree. Refusals are checked by
 * error code and message, often together with a look at the disk to show that nothing was added.
 * The fixture supplies a scene, a job hashed from it and an output path that does not exist yet,
 * so a test that needs content there must create it first.
 */
#include "jobstate/output_lease.h"

#include "checkpoint_inputs.h"
#include "core/build_identity.h"
#include "core/canonical.h"
#include "core/json_io.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; posix_spawn needs it to hand the test's
// environment to the child.
extern char** environ;

namespace vr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Whether a fresh descriptor of the file can take the lock at once.
bool lockable(const fs::path& path, int flags) {
    // A flock lock belongs to the open file description, so a new open conflicts with a lease even
    // inside the same process. No caller passes O_CREAT, so a missing file counts as not lockable.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    // LOCK_NB turns a held lock into an immediate failure instead of a wait. A lock won here ends
    // with the close that follows, so the probe leaves nothing locked.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Whether nothing holds the lease: neither the directory nor its lock file is locked.
bool lockIsFree(const fs::path& output) {
    // True also proves that both paths exist, so after a refused lease it shows that .render.lock
    // had already been made.
    return lockable(output, O_RDONLY | O_DIRECTORY) && lockable(output / ".render.lock", O_RDWR);
}

struct OutputLeaseTest : ::testing::Test {
    test::TempDir root;
    fs::path output = root / "renders/shot-1";
    // Must stay above job: members are initialised in declaration order, and validJob hashes the
    // scene.
    Json scene = test::validScene();
    Json job = test::validJob(scene);

    // Computed from the fixture's current scene and job at each call. Its jcs form is the exact
    // text that a first lease writes to .owner.json.
    Json ownerRecord() const {
        return {{"jobId", "job-1"},
                {"normalizedJobHash", hash(job)},
                {"sceneHash", hash(scene)},
                {"engineBuildHash", engineBuildHash},
                {"dependencyLockHash", dependencyLockHash}};
    }
};

TEST_F(OutputLeaseTest, AFirstLeaseCreatesTheDirectoryTheLockAndTheOwnerRecord) {
    // The mask is fixed so that the mode check means something: under 022 a file created with 0666
    // would show 0644, while under 077 it would pass as 0600. It applies to the whole process,
    // hence the restore at the end.
    const mode_t mask = ::umask(022);
    {
        OutputLease lease(output, scene, job);
        struct stat lock {};
        // lstat does not follow links, so S_ISREG holds only if the lock file itself is a regular
        // file.
        ASSERT_EQ(::lstat((output / ".render.lock").c_str(), &lock), 0);
        EXPECT_TRUE(S_ISREG(lock.st_mode));
        EXPECT_EQ(lock.st_mode & 0777, 0600u);
        EXPECT_EQ(lock.st_size, 0);
        EXPECT_EQ(read(output / ".owner.json"), jcs(ownerRecord()));
        // The directory and the lock file are locked separately, so each is probed on its own;
        // lockIsFree would be false with just one of them held.
        EXPECT_FALSE(lockable(output, O_RDONLY | O_DIRECTORY));
        EXPECT_FALSE(lockable(output / ".render.lock", O_RDWR));
    }
    ::umask(mask);
    EXPECT_TRUE(lockIsFree(output));
    // Ending the lease releases the lock but keeps the file, so later leases meet an existing
    // .render.lock.
    EXPECT_TRUE(fs::exists(output / ".render.lock"));
}

TEST_F(OutputLeaseTest, ASecondLeaseInTheSameProcessFails) {
    // The optional lets reset end the lease in mid-test, and std::in_place builds it directly
    // inside without a move.
    std::optional<OutputLease> first(std::in_place, output, scene, job);
    test::expectError([&] { OutputLease second(output, scene, job); }, "OUTPUT_BUSY", "Output directory is locked");
    EXPECT_FALSE(lockIsFree(output));  // the failed lease closed only its own descriptor
    first.reset();
    EXPECT_NO_THROW(OutputLease again(output, scene, job));
}

// Removing the lock file under a lease (as a clean-up of "stale" locks
// would) must not let a second lease in: the directory itself stays locked.
TEST_F(OutputLeaseTest, ARemovedLockFileLetsNoSecondLeaseIn) {
    struct Intruder {
        const char* title;
        bool removeOwnerRecord;
        const char* jobId;
    };
    const Intruder intruders[] = {
        {"the same job", false, "job-1"},
        {"another job, the owner record removed too", true, "job-2"},
    };
    // In the first round the intruder matches the surviving owner record; in the second there is
    // no record left to object to job-2. In both, only the directory lock can refuse it.
    for (const Intruder& intruder : intruders) {
        SCOPED_TRACE(intruder.title);
        test::TempDir dir;
        std::optional<OutputLease> held(std::in_place, dir.path(), scene, job);
        fs::remove(dir / ".render.lock");
        if (intruder.removeOwnerRecord) fs::remove(dir / ".owner.json");
        // Taken after the removals, so a refused lease that recreated either file would change the
        // snapshot.
        const auto before = test::snapshot(dir.path());
        Json other = job;
        other["jobId"] = intruder.jobId;
        test::expectError([&] { OutputLease second(dir.path(), scene, other); }, "OUTPUT_BUSY",
                          "Output directory is locked");
        EXPECT_EQ(test::snapshot(dir.path()), before) << "refused before the lock file or the record was made";
        held.reset();
        // The same request succeeds once the holder is gone, which shows that the lock alone had
        // refused it. Job-2 gets in because its round has no owner record.
        EXPECT_NO_THROW(OutputLease again(dir.path(), scene, other));
    }
}

// Refused at once, before anything is created in or through the directory.
TEST_F(OutputLeaseTest, AHeldOrLinkedOutputDirectoryRefusesTheLeaseFirst) {
    struct Case {
        const char* title;
        bool holdDirectory;  // else OUTPUT is a link to the directory
    };
    // Both cases must give the same error as an ordinary held lease, although the link's target is
    // not locked at all.
    for (const Case& c : {Case{"a directory another descriptor holds", true}, Case{"a link to a directory", false}}) {
        SCOPED_TRACE(c.title);
        test::TempDir dir;
        const fs::path target = dir / "target";
        fs::create_directory(target);
        fs::path leased = target;
        int holder = -1;
        if (c.holdDirectory) {
            holder = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        } else {
            leased = dir / "link";
            fs::create_directory_symlink(target, leased);
        }
        test::expectError([&] { OutputLease lease(leased, scene, job); }, "OUTPUT_BUSY", "Output directory is locked");
        // Checked on the target, not the link, so files created through the link would show here
        // as well.
        EXPECT_TRUE(fs::is_empty(target));
        if (holder >= 0) ::close(holder);
    }
}

TEST_F(OutputLeaseTest, ALeaseHeldByAnotherProcessFailsAtOnceAndEndsWithIt) {
    // The pipe orders the two processes: the child writes its byte only after its lease is built.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        OutputLease lease(output, scene, job);
        (void)!::write(ready[1], "x", 1);
        // The child must never return into the test framework; it keeps the lease until SIGKILL,
        // which runs no destructors.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child holds the lease. If the child ended without writing, read would
    // return 0 and the test would stop here.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    test::expectError([&] { OutputLease lease(output, scene, job); }, "OUTPUT_BUSY", "Output directory is locked");
    ::kill(child, SIGKILL);
    int status = 0;
    // The wait has to come before the retry: kill only sends the signal, whereas a reaped child
    // has had its descriptors closed and its locks released with them.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_NO_THROW(OutputLease lease(output, scene, job));  // the lock file left behind does not block
}

TEST_F(OutputLeaseTest, AProgramStartedDuringTheLeaseDoesNotKeepTheLock) {
    pid_t sleeper = -1;
    {
        OutputLease lease(output, scene, job);
        char program[] = "/bin/sleep";
        char seconds[] = "30";
        char* argv[] = {program, seconds, nullptr};
        // A spawned program inherits descriptors that are not close-on-exec, and an inherited one
        // would keep the flock alive after the lease closed its own.
        ASSERT_EQ(::posix_spawn(&sleeper, program, nullptr, nullptr, argv, environ), 0);
    }
    // Must run while the sleeper is still alive; after the kill the locks would be free in either
    // case.
    EXPECT_TRUE(lockIsFree(output));
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
}

TEST_F(OutputLeaseTest, ALaterLeaseOfTheSameJobLeavesTheOwnerRecord) {
    fs::create_directories(output);
    const std::string reordered = ownerRecord().dump(4);  // other key order is not canonical; blanks too
    test::writeFile(output / ".owner.json", reordered);
    { OutputLease lease(output, scene, job); }
    { OutputLease lease(output, scene, job); }
    // Equal bytes after two leases show that the record is matched by its JSON value, not its
    // text, and is not rewritten on a match.
    EXPECT_EQ(read(output / ".owner.json"), reordered);
}

struct OwnerCase {
    const char* title;
    std::string text;
    std::string code;
    std::string message;  // empty: the parser's own message
};

TEST_F(OutputLeaseTest, AnOwnerRecordThatDoesNotMatchRefusesTheLease) {
    // Changes or adds one member of a matching record, so each case built with it differs in a
    // single respect.
    auto with = [&](const char* member, const Json& value) {
        Json record = ownerRecord();
        record[member] = value;
        return jcs(record);
    };
    Json withoutId = ownerRecord();
    withoutId.erase("jobId");
    Json otherJob = job;
    // validJob gives 2 frames and validScene revision 3, so 3 and 4 are enough to change the
    // hashes while the job id stays job-1.
    otherJob["frameCount"] = 3;
    Json otherScene = scene;
    otherScene["revision"] = 4;
    const std::string differs = "Resume input/build fingerprint differs";
    const std::string otherJobMessage = "Output belongs to another job";
    // The job id decides first: a record holding only job-2 reports JOB_ID_MISMATCH, not a
    // differing fingerprint. With the id right, the whole record must match, so even an extra
    // member refuses the lease.
    const std::vector<OwnerCase> cases = {
        {"another job id", with("jobId", "job-2"), "JOB_ID_MISMATCH", otherJobMessage},
        {"another job id with all else different", jcs(Json{{"jobId", "job-2"}}), "JOB_ID_MISMATCH", otherJobMessage},
        {"no job id", jcs(withoutId), "JOB_ID_MISMATCH", otherJobMessage},
        {"a job id that is no text", with("jobId", 1), "JOB_ID_MISMATCH", otherJobMessage},
        {"an array", "[\"job-1\"]", "JOB_ID_MISMATCH", otherJobMessage},
        {"a string", "\"job-1\"", "JOB_ID_MISMATCH", otherJobMessage},
        {"null", "null", "JOB_ID_MISMATCH", otherJobMessage},
        {"another job document", with("normalizedJobHash", hash(otherJob)), "MANIFEST_UNRECOVERABLE", differs},
        {"another scene", with("sceneHash", hash(otherScene)), "MANIFEST_UNRECOVERABLE", differs},
        {"another engine build", with("engineBuildHash", std::string(64, '1')), "MANIFEST_UNRECOVERABLE", differs},
        {"another dependency lock", with("dependencyLockHash", std::string(64, '1')), "MANIFEST_UNRECOVERABLE", differs},
        {"an extra member", with("note", "x"), "MANIFEST_UNRECOVERABLE", differs},
        {"empty", "", "SCHEMA_INVALID", ""},
        {"not JSON", "job-1", "SCHEMA_INVALID", ""},
        {"a repeated key", R"({"jobId":"job-1","jobId":"job-1"})", "SCHEMA_INVALID", "Duplicate JSON key"},
    };
    for (const OwnerCase& owner : cases) {
        SCOPED_TRACE(owner.title);
        test::TempDir dir;
        test::writeFile(dir / ".owner.json", owner.text);
        try {
            OutputLease lease(dir.path(), scene, job);
            ADD_FAILURE() << "lease granted";
        } catch (const Error& e) {
            EXPECT_EQ(e.code, owner.code);
            if (!owner.message.empty()) {
                EXPECT_EQ(std::string(e.what()), owner.message);
            }
            EXPECT_EQ(e.sourcePointer, "");
            EXPECT_FALSE(e.recoverable);
        }
        // The locks are let go although the constructor threw, and the foreign record stays byte
        // for byte as it was.
        EXPECT_TRUE(lockIsFree(dir.path()));
        EXPECT_EQ(read(dir / ".owner.json"), owner.text);
    }
}

TEST_F(OutputLeaseTest, AnOwnerRecordThatCannotBeReadOrWrittenRefusesTheLease) {
    // A directory in the record's place exists but cannot be read as a file, which must not be
    // taken for a missing record.
    fs::create_directories(output / ".owner.json");
    test::expectError([&] { OutputLease lease(output, scene, job); }, "IO_ERROR", "Cannot open .owner.json");
    EXPECT_TRUE(lockIsFree(output));

    // A directory where the record's temporary file would go cannot be replaced.
    test::TempDir blocked;
    fs::create_directories(blocked / ".owner.json.tmp");
    test::expectError([&] { OutputLease lease(blocked.path(), scene, job); }, "IO_ERROR", "Output write failed");
    EXPECT_TRUE(lockIsFree(blocked.path()));
    EXPECT_FALSE(fs::exists(blocked / ".owner.json"));
}

TEST_F(OutputLeaseTest, ALockFileThatIsNoPlainFileRefusesTheLease) {
    struct Planted {
        const char* title;
        // A plain function pointer suffices because the lambdas below capture nothing.
        void (*plant)(const fs::path& lockFile, const fs::path& outside);
    };
    const Planted planted[] = {
        {"a link to a missing file", [](const fs::path& lock, const fs::path& outside) {
             fs::create_symlink(outside / "missing.lock", lock);
         }},
        {"a link to an existing file", [](const fs::path& lock, const fs::path& outside) {
             test::writeFile(outside / "existing.lock", "");
             fs::create_symlink(outside / "existing.lock", lock);
         }},
        {"a directory", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }},
        {"a FIFO", [](const fs::path& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
    };
    for (const Planted& plant : planted) {
        SCOPED_TRACE(plant.title);
        test::TempDir dir;
        test::TempDir outside;
        plant.plant(dir / ".render.lock", outside.path());
        // Taken after planting, since one case writes a file outside. For the missing target it
        // would reveal a lock file created through the link.
        const auto outsideBefore = test::snapshot(outside.path());
        test::expectError([&] { OutputLease lease(dir.path(), scene, job); }, "OUTPUT_BUSY",
                          "Output directory is locked");
        EXPECT_EQ(test::snapshot(outside.path()), outsideBefore);
        EXPECT_FALSE(fs::exists(dir / ".owner.json"));
    }
}

TEST_F(OutputLeaseTest, AnOutputPathThatIsAFileFailsBeforeAnythingIsOpened) {
    test::writeFile(output, "not a directory");
    // The standard library's exception is expected here, not an Error with a code such as
    // OUTPUT_BUSY.
    EXPECT_THROW(OutputLease lease(output, scene, job), fs::filesystem_error);
}

}  // namespace
}  // namespace vr

// A render killed at random moments and resumed each time ends with the same
// frames as an uninterrupted one, and never touches a frame file it announced.

#include "core/canonical.h"
#include "core/json_io.h"
#include "support/file_identity.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

const fs::path examples = VR_EXAMPLES_DIR;

using test::FileIdentity;
using test::identity;

// What one child process reported before it ended. Identities are read while it still runs, so
// comparing them again after later runs shows whether a file was touched in between.
struct RenderRun {
    std::vector<Json> events;
    std::map<std::string, FileIdentity> announced;  // file name -> identity when its frame was announced
    int exitCode = -1;                              // -1 when killed
    std::chrono::milliseconds duration{0};
};

// Runs `render PACKAGE JOB OUTPUT`, reading its event lines as they come, and
// kills it with SIGKILL after `killAfter` unless it has ended by then.
RenderRun renderOnce(const fs::path& job, const fs::path& output, std::chrono::milliseconds killAfter) {
    int out[2];
    // O_CLOEXEC closes both ends when the child starts its program; only the copy that dup2 makes
    // on its descriptor 1 stays open.
    if (::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string program = VANTREL_RENDER;
    const std::vector<std::string> args = {program, "render", (examples / "turntable").string(), job.string(),
                                           output.string()};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write end has to be closed as well, or read would not see end of file after the
    // child has gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);

    RenderRun run;
    std::string pending;
    std::string floatName;
    bool killed = false;
    // The kill does not end this loop; only end of file or an error does. Lines already in the
    // pipe when SIGKILL lands are still read, so frames announced just before it count.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + killAfter - Clock::now());
        if (!killed && left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        pollfd fd = {out[0], POLLIN, 0};
        // `left` is cut to whole milliseconds, so one is added: with 5.7 ms to go it is 5 and poll
        // waits 6. After the kill the wait has no limit.
        if (::poll(&fd, 1, killed ? -1 : static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) break;
        // revents stays 0 after a timeout or a signal, which leads back to the deadline check. A
        // hangup goes on to read, which first empties the pipe and then returns 0.
        if (!(fd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[65536];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        // A line may arrive in pieces; its start waits in `pending`. A piece the kill left without
        // a line feed is never parsed.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            Json event = parse(pending.substr(0, end));
            if (event.at("kind") == "completedFrame") {
                const std::string path = event.at("payload").at("path");
                // Relies on a frame's float file being announced first. A run killed between the
                // two announcements records neither, so `announced` grows by pairs and half its
                // size is the number of frames.
                if (event.at("payload").at("format") == "rgba32f") {
                    floatName = path;
                } else {  // both files of the frame are announced now
                    run.announced[floatName] = identity(output / floatName);
                    run.announced[path] = identity(output / path);
                }
            }
            run.events.push_back(std::move(event));
        }
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A ceiling rather than infinity: a render still running after 600,000 ms is killed and gives exit
// code -1, so a hang fails the test.
constexpr std::chrono::milliseconds never{10 * 60 * 1000};

// The reliability job and its uninterrupted reference frames.
class RenderReliability : public testing::Test {
protected:
    // Rendered once and shared by the tests. The exit code is not checked here, which is why each
    // test begins by asserting it.
    static void SetUpTestSuite() {
        work = new test::TempDir;
        Json job = load(examples / "jobs" / "turntable-small.json");
        job["frameCount"] = 10;
        test::writeFile(*work / "job.json", jcs(job));
        reference = renderOnce(*work / "job.json", *work / "reference", never);
    }
    static void TearDownTestSuite() { delete work; }

    static void expectReferenceFrames(const fs::path& dir) {
        const std::vector<std::string> names = test::sortedNames(*work / "reference", "frame_");
        // Ten frames of two files each. The fixed count keeps an empty reference from matching an
        // empty directory. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(names.size(), 20u);
        EXPECT_EQ(test::sortedNames(dir, "frame_"), names);
        for (const std::string& name : names)
            EXPECT_EQ(sha(read(dir / name)), sha(read(*work / "reference" / name))) << name;
    }

    static inline test::TempDir* work = nullptr;
    static inline RenderRun reference;
};

TEST_F(RenderReliability, KilledAndResumedRendersEndWithTheReferenceFrames) {
    ASSERT_EQ(reference.exitCode, 0);
    // The seed differs on each execution and is logged, so that the same sequence of kill delays
    // can be drawn again.
    const unsigned seed = std::random_device{}();
    std::cout << "kill seed " << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    // Early enough that the job is rarely finished before the last run.
    std::uniform_int_distribution<long> moment(0, reference.duration.count() * 3 / 5);

    const fs::path output = *work / "killed";
    std::map<std::string, FileIdentity> announced;
    std::size_t finishedFrames = 0;  // frames announced by earlier runs: a prefix of the job
    // Four runs with a random deadline and one without, all on the same output directory, so each
    // picks up what the earlier ones left.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const bool last = attempt == 4;
        const auto killAfter = last ? never : std::chrono::milliseconds(moment(random));
        const RenderRun run = renderOnce(*work / "job.json", output, killAfter);
        std::cout << "run " << attempt << ": " << (run.exitCode == -1 ? "killed" : "ended") << " after "
                  << run.duration.count() << " ms, " << run.announced.size() / 2 << " frames announced" << std::endl;
        if (last) {
            EXPECT_EQ(run.exitCode, 0);
        }

        // The frames finished before this run are reloaded: announced
        // before any shutter sample is rendered.
        std::size_t reloadedAnnouncements = 0;
        for (const Json& event : run.events) {
            // With 3 frames finished earlier, the first 6 completedFrame events must arrive
            // without a progress event among them. On the first run the count is 0 and the loop
            // stops at once.
            if (reloadedAnnouncements == 2 * finishedFrames) break;
            EXPECT_NE(event.at("kind"), "progress") << "run " << attempt << " rendered before reloading";
            if (event.at("kind") == "completedFrame") ++reloadedAnnouncements;
        }
        // emplace keeps the identity from the first announcement. Assigning instead would let a
        // later run that rewrote the file replace the value it is checked against.
        for (const auto& [name, id] : run.announced) announced.emplace(name, id);
        // A run killed early may announce fewer frames than the one before it, yet the older files
        // are still there, so the count must not fall.
        finishedFrames = std::max(finishedFrames, run.announced.size() / 2);
    }
    expectReferenceFrames(output);
    for (const auto& [name, id] : announced) EXPECT_EQ(identity(output / name), id) << name << " was rewritten";
    for (const auto& entry : fs::directory_iterator(output))
        EXPECT_FALSE(entry.path().string().ends_with(".corrupt")) << entry.path();
}

TEST_F(RenderReliability, ADamagedFrameIsTheOnlyFileRewritten) {
    ASSERT_EQ(reference.exitCode, 0);
    const fs::path output = *work / "damaged";
    ASSERT_EQ(renderOnce(*work / "job.json", output, never).exitCode, 0);
    const std::string victim = "frame_000002.rgba32f";
    std::string bytes = read(output / victim);
    // Flipping one bit keeps the file's length, so the damage shows only in the content.
    bytes[bytes.size() / 2] ^= 0x10;
    atomicWrite(output / victim, bytes);

    // Taken after the damage: the victim's entry describes the damaged file and must differ after
    // the resumed run, while the others must stay equal.
    std::map<std::string, FileIdentity> before;
    for (const std::string& name : test::sortedNames(output, "frame_")) before[name] = identity(output / name);
    const RenderRun resumed = renderOnce(*work / "job.json", output, never);
    ASSERT_EQ(resumed.exitCode, 0);
    expectReferenceFrames(output);
    for (const auto& [name, id] : before) {
        if (name == victim) {
            EXPECT_FALSE(identity(output / name) == id);
        } else {
            EXPECT_EQ(identity(output / name), id) << name << " was rewritten";
        }
    }
}

}  // namespace
}  // namespace vr

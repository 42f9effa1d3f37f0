#include "framereel/short_lived_parent.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace framereel::test {
namespace {

// Long enough for a loaded machine; only a broken run ever waits this long.
constexpr int safetyLimitMs = 60'000;

// The intermediate parent: starts framereel with its standard error on
// `errWrite`, reports framereel's pid and waits to be killed.
[[noreturn]] void beIntermediate(char** argv, int errWrite, int pidWrite) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errWrite, 2);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv, environ) != 0) child = -1;
    ::close(errWrite);  // framereel holds the only write end now
    if (::write(pidWrite, &child, sizeof child) != sizeof child || child < 0) ::_exit(127);
    for (;;) ::pause();
}

// True once `name` is opened in the watched directory, false when framereel
// closed its standard error (it ended) first or the safety limit ran out.
bool waitForOpen(int inotify, int errRead, const std::string& name) {
    alignas(inotify_event) char events[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        pollfd fds[2] = {{inotify, POLLIN, 0}, {errRead, POLLIN, 0}};
        const int ready = ::poll(fds, 2, safetyLimitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        if (fds[0].revents & POLLIN) {
            const ssize_t length = ::read(inotify, events, sizeof events);
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0 && name == event->name) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (fds[1].revents) return false;
    }
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

OrphanResult runWhileParentLeaves(const std::vector<std::string>& args, const std::filesystem::path& frameDirectory,
                                  const std::string& trigger) {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) throw std::runtime_error("cannot become a subreaper");
    const int inotify = ::inotify_init1(IN_CLOEXEC);
    if (inotify < 0 || ::inotify_add_watch(inotify, frameDirectory.c_str(), IN_OPEN) < 0)
        throw std::runtime_error("cannot watch " + frameDirectory.string());
    int err[2], pid[2];
    if (::pipe2(err, O_CLOEXEC) || ::pipe2(pid, O_CLOEXEC)) throw std::runtime_error("pipe failed");

    // Everything the intermediate needs is built before the fork.
    std::string program = FRAMEREEL;
    std::vector<std::string> words = args;
    std::vector<char*> argv{program.data()};
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t parent = ::fork();
    if (parent < 0) throw std::runtime_error("fork failed");
    if (parent == 0) beIntermediate(argv.data(), err[1], pid[1]);
    ::close(err[1]);
    ::close(pid[1]);

    OrphanResult result;
    pid_t framereel = -1;
    const bool started = ::read(pid[0], &framereel, sizeof framereel) == sizeof framereel;
    if (started) result.triggered = waitForOpen(inotify, err[0], trigger);
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    if (started) {
        // A run that never reached the trigger must not hang the test; one
        // that has ended keeps its exit status.
        if (!result.triggered) ::kill(framereel, SIGKILL);
        result.err = readAll(err[0]);
        int status = 0;
        while (::waitpid(framereel, &status, 0) < 0 && errno == EINTR) {
        }
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(err[0]);
    ::close(pid[0]);
    ::close(inotify);
    if (!started) throw std::runtime_error("cannot start framereel");
    return result;
}

}  // namespace framereel::test

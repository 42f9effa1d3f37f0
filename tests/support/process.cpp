/*
 * Runs a program to its end in one call, feeding its input and collecting its output and errors.
 * The argument and environment lists are prepared first, then the forked child applies the limits
 * to itself and becomes the program. The parent serves all three pipes from one poll loop until
 * both output streams close or time runs out, then reaps the child for its exit code.
 */
#include "support/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vr::test {
namespace {

#ifdef __SANITIZE_ADDRESS__
// These constants describe how the test runner was compiled; runProcess() applies them to the
// child as well.
constexpr bool underAsan = true;
#else
constexpr bool underAsan = false;
#endif
#ifdef __SANITIZE_THREAD__
constexpr bool underTsan = true;
#else
constexpr bool underTsan = false;
#endif

// The child's environment. ASan reserves terabytes of shadow address space, so
// under it memory is capped by resident size through ASAN_OPTIONS instead.
std::vector<std::string> childEnvironment(const ProcessLimits& limits) {
    std::vector<std::string> env;
    // The inherited value is held back and added again at the end, so the child gets a single
    // ASAN_OPTIONS entry.
    std::string asanOptions;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
            asanOptions = *e + 13;
        else
            env.emplace_back(*e);
    }
    if (underAsan && limits.memoryMb) {
        if (!asanOptions.empty()) asanOptions += ':';
        // With "a=1" inherited and a limit of 512 this gives
        // "a=1:hard_rss_limit_mb=512:allocator_may_return_null=1".
        asanOptions += "hard_rss_limit_mb=" + std::to_string(limits.memoryMb) + ":allocator_may_return_null=1";
    }
    if (!asanOptions.empty()) env.push_back("ASAN_OPTIONS=" + asanOptions);
    return env;
}

// The pointers borrow from `words`, which must stay alive and unchanged while the list is used.
// The closing null is how execve finds the end.
std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> list;
    for (auto& w : words) list.push_back(w.data());
    list.push_back(nullptr);
    return list;
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                         const ProcessLimits& limits) {
    // Both lists are built before the fork, because allocating memory in the child could deadlock
    // on a lock another thread held.
    std::vector<std::string> argWords{program};
    argWords.insert(argWords.end(), args.begin(), args.end());
    std::vector<std::string> envWords = childEnvironment(limits);
    std::vector<char*> argv = pointers(argWords), envp = pointers(envWords);

    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    // Between fork and exec only async-signal-safe calls: the test runner may have threads.
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot start " + program);
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // ThreadSanitizer maps its shadow memory at fixed addresses, far beyond
        // any cap; its resident size counts the shadow too, so none is set.
        if (!underAsan && !underTsan && limits.memoryMb) {
            // Megabytes to bytes: 512 << 20 is 536870912.
            const rlim_t bytes = static_cast<rlim_t>(limits.memoryMb) << 20;
            const rlimit cap{bytes, bytes};
            ::setrlimit(RLIMIT_AS, &cap);
        }
        if (limits.fileSizeBytes) {
            const rlimit cap{limits.fileSizeBytes, limits.fileSizeBytes};
            ::setrlimit(RLIMIT_FSIZE, &cap);
            ::signal(SIGXFSZ, SIG_DFL);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);

    // A child that exits without reading its input must not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(limits.seconds);
    ProcessResult result;
    std::size_t fed = 0;
    // Closing at once lets a program that reads its input see the end immediately.
    if (input.empty()) ::close(in[1]);
    bool inOpen = !input.empty(), outOpen = true, errOpen = true;
    // The end of both streams ends the loop, not the child's exit, so output still in the pipes is
    // collected.
    while (outOpen || errOpen) {
        // Without a time limit, -1 lets poll() wait indefinitely.
        int timeout = -1;
        if (limits.seconds) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                ::kill(pid, SIGKILL);
                // The kill closes no pipe here; the code after the loop does that and reaps the
                // child, whose exit code becomes -1.
                result.timedOut = true;
                break;
            }
            timeout = static_cast<int>(left);
        }
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inOpen ? in[1] : -1, POLLOUT, 0}};
        const int ready = ::poll(fds, 3, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) continue;
        char buffer[65536];
        auto drain = [&](pollfd& fd, std::string& sink, bool& open) {
            // A closed pipe may report POLLHUP without POLLIN, so that must lead to a read too;
            // the read returning 0 marks the end.
            if (!open || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
            if (n > 0)
                sink.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                open = false;
        };
        drain(fds[0], result.out, outOpen);
        drain(fds[1], result.err, errOpen);
        if (inOpen && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(in[1], input.data() + fed, input.size() - fed);
            if (n > 0) fed += static_cast<std::size_t>(n);
            // A failed write, such as EPIPE from a program that stopped reading, ends the feeding
            // but not the collecting.
            if (n < 0 || fed == input.size()) {
                ::close(in[1]);
                inOpen = false;
            }
        }
    }
    if (inOpen) ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal gives -1; a program that could not be executed gives the 127 from the
    // child's _exit.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace vr::test

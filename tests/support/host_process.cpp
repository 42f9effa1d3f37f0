/*
 * Runs a program with pipes on its three standard streams and plays the host at the other end. A
 * thread in drain() owns the read ends: it cuts standard output into lines, parses each one and
 * wakes waiters through `changed`, while the caller's thread writes input and scans the parsed
 * lines. `received` and `parsed` grow together under `mutex`, so one index names the same line in
 * both. Waits for responses, for events and for other lines each move their own cursor forward
 * over that shared list.
 */
#include "support/host_process.h"

#include "core/canonical.h"
#include "core/json_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vr::test {

using Json = nlohmann::json;

HostProcess::HostProcess(const std::string& program, const std::vector<std::string>& args,
                         std::uint64_t fileSizeBytes) {
    // With SIGPIPE ignored, writing to a program that has closed its input fails with EPIPE, which
    // sendRaw() reports as false; by default the signal would end the test runner.
    std::signal(SIGPIPE, SIG_IGN);
    // A constructor that throws runs no destructor: it closes the pipes itself first.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    auto closePipes = [&] {
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            if (fd >= 0) ::close(fd);
    };
    // O_CLOEXEC keeps the original pipe ends out of the started program; the copies made by dup2
    // lack the flag and survive. Otherwise the program would hold a write end of its own input and
    // never see it end.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) {
        closePipes();
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An ignored signal stays ignored across exec, so SIGXFSZ is reset explicitly for the child.
    if (fileSizeBytes) {
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGXFSZ);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Set from outside, before the caller sends anything: a program driven
    // through its input writes no file before its first command.
    if (spawned == 0 && fileSizeBytes) {
        const rlimit cap{fileSizeBytes, fileSizeBytes};
        if (::prlimit(pid, RLIMIT_FSIZE, &cap, nullptr) != 0) {
            spawned = errno;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // posix_spawn returns its error number, and a failed prlimit stores errno in the same
    // variable, so both failures end here.
    if (spawned != 0) {
        closePipes();
        throw std::runtime_error("cannot start " + program);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent had to close the child's ends first: while it held a write end itself, reading
    // output or error would never reach the end.
    input = in[1];
    output = out[0];
    error = err[0];
    // Started last, because drain() uses the descriptors set just above.
    reader = std::thread([this] { drain(); });
}

// The program is reaped before the thread is told to stop, so the drain can still collect its last
// output. The join is required: destroying a joinable std::thread ends the process.
HostProcess::~HostProcess() {
    if (!exited) {
        ::kill(pid, SIGKILL);
        waitForExit(10s);
    }
    closeInput();
    {
        std::lock_guard lock(mutex);
        closing = true;
    }
    if (reader.joinable()) reader.join();
}

void HostProcess::drain() {
    char buffer[65536];
    for (;;) {
        bool readOutput;
        {
            std::unique_lock lock(mutex);
            if (closing) break;
            if (closeOutputRequested && output >= 0) {
                ::close(output);
                output = -1;
                changed.notify_all();
            }
            // While paused, only standard output is left unread; errors are still collected. The
            // program blocks in its write once the pipe is full.
            readOutput = output >= 0 && !paused;
        }
        pollfd fds[2] = {{readOutput ? output : -1, POLLIN, 0}, {error, POLLIN, 0}};
        // With nothing to poll, the thread sleeps instead of spinning. The 20 ms bound matters
        // because the destructor sets `closing` without notifying.
        if (fds[1].fd < 0 && !readOutput) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, 20ms);
            continue;
        }
        if (::poll(fds, 2, 20) <= 0) continue;
        std::lock_guard lock(mutex);
        // poll() skips a descriptor of -1 and leaves its revents zero, so a paused or closed
        // output is not read here.
        if (fds[0].revents && output >= 0) {
            ssize_t n = ::read(output, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(output);
                output = -1;
                changed.notify_all();
            }
            const char* next = buffer;
            const char* end = buffer + std::max<ssize_t>(n, 0);
            // A line may span several reads: with "x" in `partial`, reading "ab\ncd" stores the
            // line "xab" and leaves "cd" for the next read.
            while (const char* feed = static_cast<const char*>(std::memchr(next, '\n', end - next))) {
                partial.append(next, feed);
                next = feed + 1;
                received.push_back(std::move(partial));
                partial.clear();
                // A line that is not JSON is stored as null, which keeps both lists the same
                // length and lets checkTranscript() report it.
                try {
                    parsed.push_back(parse(received.back()));
                } catch (const std::exception&) {
                    parsed.push_back(nullptr);
                }
            }
            partial.append(next, end);
            changed.notify_all();
        }
        if (fds[1].revents) {
            ssize_t n = ::read(error, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(error);
                error = -1;
            } else {
                errorBytes.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    if (output >= 0) ::close(output);
    if (error >= 0) ::close(error);
    output = error = -1;
}

// A pipe may take fewer bytes than offered, so the loop continues from `written`. After
// closeInput() the result is false, even for empty `bytes`.
bool HostProcess::sendRaw(const std::string& bytes) {
    std::size_t written = 0;
    while (input >= 0 && written < bytes.size()) {
        ssize_t n = ::write(input, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return input >= 0;
}

bool HostProcess::send(const Json& command) {
    return send(jcs(command));
}

// The -1 makes a second call harmless, as when the destructor follows an explicit close.
void HostProcess::closeInput() {
    if (input >= 0) ::close(input);
    input = -1;
}

// The drain looks at the flag once per pass, so output arriving during a poll already under way is
// still read.
void HostProcess::pauseReading() {
    std::lock_guard lock(mutex);
    paused = true;
}

void HostProcess::resumeReading() {
    std::lock_guard lock(mutex);
    paused = false;
}

void HostProcess::closeOutput() {
    // The drain closes it between two polls, so the program's next write fails at once.
    std::unique_lock lock(mutex);
    closeOutputRequested = true;
    changed.wait(lock, [&] { return output < 0; });
}

std::optional<Json> HostProcess::waitFor(const std::function<bool(const Json&)>& matches,
                                         std::chrono::milliseconds timeout) {
    return waitFrom(cursor, matches, timeout);
}

// Lines passed over are lost to this cursor: waiting for the second of two events also consumes
// the first. `matches` runs with `mutex` held, so it must not call lines(), lastLine() or other
// members that lock it.
std::optional<Json> HostProcess::waitFrom(std::size_t& from, const std::function<bool(const Json&)>& matches,
                                          std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (; from < parsed.size(); ++from)
            if (matches(parsed[from])) return parsed[from++];
        // A timeout alone does not end the wait: lines that arrived right at the deadline are
        // scanned once more.
        if (changed.wait_until(lock, deadline) == std::cv_status::timeout && from == parsed.size())
            return std::nullopt;
    }
}

// Events are excluded by their "eventId", even when they carry the same request id. A missing
// response is a non-fatal failure, so the test goes on with a null value.
Json HostProcess::response(const std::string& requestId, std::chrono::milliseconds timeout) {
    auto line = waitFrom(
        responseCursor,
        [&](const Json& j) { return j.is_object() && !j.contains("eventId") && j.value("requestId", Json()) == requestId; },
        timeout);
    if (!line) {
        ADD_FAILURE() << "no response to " << requestId << "; last line: " << lastLine();
        return nullptr;
    }
    return *line;
}

// An empty `state` accepts any. Ask for events in the order they are sent, since those skipped
// here cannot be found by a later call.
Json HostProcess::event(const std::string& kind, const std::string& state, std::chrono::milliseconds timeout) {
    auto line = waitFrom(
        eventCursor,
        [&](const Json& j) {
            return j.is_object() && j.contains("eventId") && j["kind"] == kind &&
                   (state.empty() || j["payload"].value("state", "") == state);
        },
        timeout);
    if (!line) {
        ADD_FAILURE() << "no event " << kind << " " << state << "; last line: " << lastLine();
        return nullptr;
    }
    return *line;
}

int HostProcess::waitForExit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // `exited` guards waitpid(): a reaped pid may be reused by the system, so later calls return
    // the stored code.
    while (!exited) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            exited = true;
            // Exiting with 3 gives 3; death by a signal gives -1.
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            exited = true;
            exitCode = -1;
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    // Let the drain collect what the program wrote before it ended.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(mutex);
            if (output < 0 && error < 0) break;
            // A paused drain never reaches the end of output, so waiting on would just use up the
            // 200 rounds of 5 ms, about a second.
            if (paused) break;
        }
        std::this_thread::sleep_for(5ms);
    }
    return exitCode;
}

std::string HostProcess::lastLine() const {
    std::lock_guard lock(mutex);
    return received.empty() ? "" : received.back().substr(0, 1000);
}

std::vector<std::string> HostProcess::lines() const {
    std::lock_guard lock(mutex);
    return received;
}

std::size_t HostProcess::lineCount() const {
    std::lock_guard lock(mutex);
    return received.size();
}

std::string HostProcess::errorText() const {
    std::lock_guard lock(mutex);
    return errorBytes;
}

// Call it once the output has ended, since a line still being received counts as unterminated. The
// first line that is not JSON ends the check, because ASSERT_FALSE returns from the function.
void HostProcess::checkTranscript() const {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(partial.empty()) << "unterminated output: " << partial.substr(0, 200);
    std::uint64_t lastEvent = 0;
    for (std::size_t i = 0; i < received.size(); ++i) {
        ASSERT_FALSE(parsed[i].is_null()) << "line " << i << " is not JSON: " << received[i].substr(0, 200);
        EXPECT_EQ(jcs(parsed[i]), received[i]) << "line " << i << " is not canonical";
        if (parsed[i].contains("eventId")) {
            EXPECT_EQ(parsed[i]["eventId"].get<std::uint64_t>(), lastEvent + 1) << "line " << i;
            // Taking the id actually seen makes one gap fail once: 1, 2, 4, 5 fails at 4 but not
            // at 5.
            lastEvent = parsed[i]["eventId"].get<std::uint64_t>();
        }
    }
}

Json command(const std::string& name, const std::string& requestId, const Json& sessionId, const Json& payload) {
    // Each element is a pair starting with a string, which makes the library build an object
    // rather than an array.
    return {{"schemaVersion", "0.6.0"},
            {"requestId", requestId},
            {"sessionId", sessionId},
            {"command", name},
            {"payload", payload}};
}

}  // namespace vr::test

#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vr::test {

using namespace std::chrono_literals;

// A program driven like the host editor drives the worker: standard input,
// output and error on pipes, standard output drained by a thread into a
// list of lines (the drain can be paused to play a host that stops
// reading), commands sent as lines and answers awaited with a timeout.
class HostProcess {
public:
    // With `fileSizeBytes` the program may write no larger file (RLIMIT_FSIZE),
    // and SIGXFSZ starts at its default action.
    HostProcess(const std::string& program, const std::vector<std::string>& args, std::uint64_t fileSizeBytes = 0);
    ~HostProcess();  // kills a program that is still running
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Writes the bytes to the program's standard input (blocking); false
    // once the program no longer reads.
    bool sendRaw(const std::string& bytes);
    bool send(const std::string& line) { return sendRaw(line + "\n"); }
    bool send(const nlohmann::json& command);
    void closeInput();

    void pauseReading();
    void resumeReading();
    // Closes the read end of standard output, as a host that goes away.
    void closeOutput();

    // The first line that satisfies `matches` after the last one this wait
    // returned, or nothing after `timeout`. Waits for responses and for
    // events keep their own places, so an event that overtakes a response
    // is still found.
    std::optional<nlohmann::json> waitFor(const std::function<bool(const nlohmann::json&)>& matches,
                                          std::chrono::milliseconds timeout = 60s);
    // The next response to `requestId` (a failure if none comes).
    nlohmann::json response(const std::string& requestId, std::chrono::milliseconds timeout = 60s);
    // The next event of `kind`, and with `state` for "jobStateChanged".
    nlohmann::json event(const std::string& kind, const std::string& state = {},
                         std::chrono::milliseconds timeout = 60s);

    // The exit code, or -1 when the program did not exit in time (it is killed).
    int waitForExit(std::chrono::milliseconds timeout = 60s);

    std::vector<std::string> lines() const;
    std::size_t lineCount() const;
    std::string lastLine() const;
    std::string errorText() const;

    // Every line is its own canonical text and event ids rise by one from 1.
    void checkTranscript() const;

private:
    void drain();
    std::optional<nlohmann::json> waitFrom(std::size_t& from, const std::function<bool(const nlohmann::json&)>& matches,
                                           std::chrono::milliseconds timeout);

    pid_t pid = -1;
    int input = -1, output = -1, error = -1;
    int exitCode = -1;
    bool exited = false;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> received;
    std::vector<nlohmann::json> parsed;
    std::size_t cursor = 0, responseCursor = 0, eventCursor = 0;
    std::string partial, errorBytes;
    bool paused = false, closing = false, closeOutputRequested = false;
    std::thread reader;
};

// The worker command's envelope around a payload.
nlohmann::json command(const std::string& name, const std::string& requestId, const nlohmann::json& sessionId,
                       const nlohmann::json& payload);

}  // namespace vr::test

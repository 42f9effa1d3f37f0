#pragma once

#include "cli/replay_cache.h"
#include "core/control.h"
#include "jobstate/frame_channel.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace vr {

// The state of one worker process: one session bound to one package and
// one output directory, driven by the host through command lines on
// standard input and answered on standard output.
struct WorkerSession {
    WorkerSession(std::filesystem::path packageRoot, std::filesystem::path outputRoot);
    // Stops a running job (pause) and waits for it, before any member goes;
    // the frame channel's wait sees the flag, so this always returns.
    ~WorkerSession();
    WorkerSession(const WorkerSession&) = delete;
    WorkerSession& operator=(const WorkerSession&) = delete;

    const std::filesystem::path packageRoot;
    const std::filesystem::path outputRoot;
    const std::string sessionId;

    // Every response and event line is written whole under this lock; it
    // also guards `eventCounter` and `pendingOutput`.
    std::mutex stdoutMutex;
    std::uint64_t eventCounter = 0;
    // Responses held back while further command lines are already waiting,
    // written with the next line that is not held.
    std::string pendingOutput;
    // Set once a line could not be written: the host has gone away.
    std::atomic<bool> hostGone{false};

    Control control;
    std::thread jobThread;
    nlohmann::json currentScene;
    // Written by the main thread only while no job thread runs.
    std::string currentJobId;
    bool shutdownAccepted = false;
    ReplayCache replayCache;
    FrameChannel frameChannel;
};

// Runs `worker PACKAGE OUTPUT`: serves command lines until the end of input
// or "shutdown", then stops the job; returns the exit code.
int runWorker(const std::filesystem::path& packageRoot, const std::filesystem::path& outputRoot);

// Serves every command line of standard input until the end of input,
// "shutdown" or the loss of the host.
void runCommandLoop(WorkerSession& session);

// Writes one line (the text and a line feed) to standard output, after any
// held responses; the caller holds `stdoutMutex`. With `hold` the line is
// only queued. Output that cannot be written means the host is gone: it is
// dropped and the running job is asked to pause.
void writeLineLocked(WorkerSession& session, const std::string& line, bool hold = false);

// Writes one response line under `stdoutMutex`. `moreInput` holds it back
// while the next command line is already buffered, so a burst of commands
// is answered with few writes; it goes out before the worker waits for
// input and before any event.
void emitResponse(WorkerSession& session, const std::string& response, bool moreInput = false);

}  // namespace vr

/*
 * Serves the host's command lines one at a time and owns the way to standard output.
 * runCommandLoop reads a line, and serveLine parses it, checks the session, consults the replay
 * cache, runs the command and emits one response. Responses may wait in pendingOutput while more
 * input is buffered; events from the job thread share that buffer under stdoutMutex and flush it.
 * A failed write sets hostGone, which ends the loop, and leaving runWorker pauses and joins the
 * job.
 */
#include "cli/worker_session.h"

#include "cli/line_reader.h"
#include "cli/worker_commands.h"
#include "cli/worker_events.h"
#include "core/canonical.h"
#include "core/error.h"
#include "core/json_io.h"
#include "core/limits.h"
#include "core/schema.h"
#include "jobstate/utc_time.h"

#include <cerrno>
#include <csignal>
#include <random>
#include <unistd.h>

namespace vr {
namespace {

using Json = nlohmann::json;

// Replay cache bounds: enough for any host's retransmission window, small
// enough that a flood of unique request ids cannot exhaust memory.
constexpr std::size_t replayEntries = 4096;
constexpr std::size_t replayResponseBytes = 64u << 20;
// Held responses are flushed once they reach this size, even if more commands are waiting.
constexpr std::size_t heldOutputBytes = 65536;

// Path, time and a random number make ids differ between runs on the same directory. The result is
// "native_" and 24 hex digits, 31 characters in all.
std::string newSessionId(const std::filesystem::path& outputRoot) {
    std::random_device device;
    std::string seed = outputRoot.string() + utcNow() + std::to_string(static_cast<std::uint32_t>(device()));
    return "native_" + sha(seed).substr(0, 24);
}

// Parse errors and wrong JSON types arrive as library exceptions and are reported to the host
// under this one code.
Error asSchemaInvalid(const std::exception& failure) {
    return Error("SCHEMA_INVALID", failure.what());
}

// One pass of the loop: exactly one response line for the input line.
void serveLine(WorkerSession& session, const InputLine& line, bool moreInput) {
    // requestId stays null in the answer if the line fails before its id could be read.
    Json response = {{"schemaVersion", "0.6.0"},
                     {"sessionId", session.sessionId},
                     {"requestId", nullptr},
                     {"result", nullptr},
                     {"error", nullptr}};
    auto answerFailure = [&](const Error& error) {
        // The failure may come after the result was filled in, and a response must not carry both.
        response["result"] = nullptr;
        response["error"] = error.json(session.currentJobId);
        emitResponse(session, jcs(response), moreInput);
    };
    try {
        if (line.tooLong) throw Error("IMPORT_LIMIT_EXCEEDED", "Control line exceeds limit");
        Json command = parse(line.text);
        validate("Command", command);
        const std::string requestId = command["requestId"].get<std::string>();
        response["requestId"] = requestId;
        // A handshake is exempt because its answer is what tells the host the session id.
        if (command["command"] != "handshake" && command["sessionId"] != session.sessionId)
            throw Error("SESSION_EXPIRED", "Wrong native session");

        // The hash must be taken before runCommand, which moves parts out of the command.
        std::string commandHash = hash(command);
        // A repeated id with the same content gets the stored text and runs nothing, so a
        // retransmitted command has no second effect. The same id with other content is refused.
        if (const ReplayCache::Entry* cached = session.replayCache.find(requestId)) {
            if (cached->commandHash != commandHash) throw Error("REQUEST_ID_REUSED", "Changed command");
            emitResponse(session, cached->response, moreInput);
            return;
        }
        CommandOutcome outcome = runCommand(session, command);
        response["result"] = std::move(outcome.result);
        std::string text = jcs(response);
        // Only successes are stored; a failed command sent again under its id is run again.
        session.replayCache.insert(requestId, {std::move(commandHash), text}, outcome.pinned);
        emitResponse(session, text, moreInput);
        // The response may still be queued here, but it precedes the job's events, because they
        // are appended behind it in the same buffer.
        if (outcome.afterResponse) outcome.afterResponse();
    } catch (const Error& error) {
        answerFailure(error);
    } catch (const std::exception& other) {
        answerFailure(asSchemaInvalid(other));
    }
}

}  // namespace

// Members are initialised in declaration order, so the id is built from the outputRoot member, not
// from the argument already moved from. The lambda may keep this because the session cannot be
// copied or moved.
WorkerSession::WorkerSession(std::filesystem::path packageRootArg, std::filesystem::path outputRootArg)
    : packageRoot(std::move(packageRootArg)),
      outputRoot(std::move(outputRootArg)),
      sessionId(newSessionId(outputRoot)),
      replayCache(replayEntries, replayResponseBytes),
      frameChannel(packageRoot, outputRoot, sessionId, control,
                   [this](const std::string& kind, const Json& payload) { emitEvent(*this, kind, payload); }) {}

WorkerSession::~WorkerSession() {
    control.pause.store(true, std::memory_order_release);
    if (jobThread.joinable()) jobThread.join();
}

namespace {

// Writes out every queued line; the caller holds `stdoutMutex`.
void flushLocked(WorkerSession& session) {
    std::string& out = session.pendingOutput;
    std::size_t written = 0;
    while (written < out.size()) {
        ssize_t n = ::write(STDOUT_FILENO, out.data() + written, out.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as a loss too, or the loop could spin without progress.
        if (n <= 0) {
            session.hostGone.store(true, std::memory_order_release);
            session.control.pause.store(true, std::memory_order_release);
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // Unwritten bytes are dropped as well, since nobody is left to read them.
    out.clear();
}

}  // namespace

void writeLineLocked(WorkerSession& session, const std::string& line, bool hold) {
    // Once the host is gone nothing more is queued, so the buffer cannot grow.
    if (session.hostGone.load(std::memory_order_acquire)) return;
    session.pendingOutput += line;
    session.pendingOutput += '\n';
    // Held output is still written in pieces of bounded size.
    if (!hold || session.pendingOutput.size() >= heldOutputBytes) flushLocked(session);
}

void emitResponse(WorkerSession& session, const std::string& response, bool moreInput) {
    std::lock_guard lock(session.stdoutMutex);
    writeLineLocked(session, response, moreInput);
}

void runCommandLoop(WorkerSession& session) {
    LineReader input(STDIN_FILENO, controlMessageBytes);
    while (std::optional<InputLine> line = input.next()) {
        serveLine(session, *line, input.hasBufferedLine());
        if (session.shutdownAccepted || session.hostGone.load(std::memory_order_acquire)) break;
    }
    // A shutdown answer may still be held if further lines were buffered behind it. The lock is
    // needed because the job thread may be writing events.
    std::lock_guard lock(session.stdoutMutex);
    flushLocked(session);
}

int runWorker(const std::filesystem::path& packageRoot, const std::filesystem::path& outputRoot) {
    // A host that closes its end must not kill the worker mid-frame; a
    // failed write tells the session instead.
    std::signal(SIGPIPE, SIG_IGN);
    WorkerSession session(packageRoot, outputRoot);
    runCommandLoop(session);
    return 0;
}

}  // namespace vr

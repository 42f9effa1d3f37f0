/*
 * Carries what a render reports out of the job thread. `runJob` gives `render` a sink that passes
 * each event to `routeJobEvent`, which picks its destination by kind. Kinds without a destination
 * of their own reach `emitEvent`, which numbers, checks and writes them. A failure is reported
 * along the same route, so its events continue the same numbering.
 */
#include "cli/worker_events.h"

#include "core/canonical.h"
#include "core/error.h"
#include "core/json_io.h"
#include "core/schema.h"
#include "core/utf8.h"
#include "engine/job/job.h"

namespace vr {
namespace {

using Json = nlohmann::json;

// An empty id becomes null, so an event sent before the first job names no job.
Json currentJobIdValue(const WorkerSession& session) {
    return session.currentJobId.empty() ? Json(nullptr) : Json(session.currentJobId);
}

// A failed job's two events. Reporting must never throw out of the thread
// (that would end the process), so a failure here is dropped.
void reportFailure(WorkerSession& session, const Error& error) noexcept {
    try {
        routeJobEvent(session, "diagnostic", error.json(session.currentJobId));
        routeJobEvent(session, "jobStateChanged",
                      {{"state", "failed"}, {"reason", validUtf8(error.what())}, {"recoverable", error.recoverable}});
    } catch (...) {
    }
}

}  // namespace

void emitEvent(WorkerSession& session, const std::string& kind, const Json& payload) {
    // Held from the numbering to the write, so ids rise in output order: the first event is 1, the
    // next 2.
    std::lock_guard lock(session.stdoutMutex);
    // Raised before the check: an event that fails it leaves a gap in the ids.
    ++session.eventCounter;
    Json event = {{"schemaVersion", "0.6.0"},
                  {"sessionId", session.sessionId},
                  {"eventId", session.eventCounter},
                  {"jobId", currentJobIdValue(session)},
                  {"kind", kind},
                  {"payload", payload}};
    validate("Event", event);
    writeLineLocked(session, jcs(event));
}

void routeJobEvent(WorkerSession& session, const std::string& kind, const Json& payload) {
    // Each report replaces the whole file, so it holds only the latest statistics.
    if (kind == "statistics")
        atomicWrite(session.outputRoot / "metrics.json", jcs(payload));
    else if (kind == "completedFrame")
        session.frameChannel.frame(payload);
    else
        emitEvent(session, kind, payload);
}

void runJob(WorkerSession& session, const Json& scene, const Json& job, const Json& request) {
    auto sink = [&session](const std::string& kind, const Json& payload) { routeJobEvent(session, kind, payload); };
    try {
        render(session.packageRoot, session.outputRoot, scene, job, request, session.control, sink);
    } catch (const Error& error) {
        // Caught before `std::exception`, its base, which would turn its code into
        // "INTERNAL_ERROR" and lose `recoverable`.
        reportFailure(session, error);
    } catch (const std::exception& other) {
        reportFailure(session, Error("INTERNAL_ERROR", other.what()));
    } catch (...) {
        reportFailure(session, Error("INTERNAL_ERROR", "Unknown failure"));
    }
}

}  // namespace vr

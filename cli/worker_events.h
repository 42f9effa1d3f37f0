#pragma once

#include "cli/worker_session.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vr {

// Wraps a kind and payload into the next "Event" line of the session.
// Never calls back into the render or the frame channel.
void emitEvent(WorkerSession& session, const std::string& kind, const nlohmann::json& payload);

// The sink of every worker job: completed frames go to the frame channel,
// statistics to "metrics.json", everything else to the host.
void routeJobEvent(WorkerSession& session, const std::string& kind, const nlohmann::json& payload);

// The body of the job thread: renders the job and reports a failure as a
// "diagnostic" and a "failed" state event. Nothing escapes it.
void runJob(WorkerSession& session, const nlohmann::json& scene, const nlohmann::json& job,
            const nlohmann::json& request);

}  // namespace vr

#pragma once

#include "cli/worker_session.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace vr {

// What a successful command answers, and what has to happen once that
// answer is on its way.
struct CommandOutcome {
    nlohmann::json result;
    bool pinned = false;                  // the job start's answer is never evicted from the replay cache
    std::function<void()> afterResponse;  // set by a job start: lets its thread go
};

// Runs one checked command (envelope, session and replay already handled).
// The command is used up: a scene it carries is moved into the session.
CommandOutcome runCommand(WorkerSession& session, nlohmann::json& command);

}  // namespace vr

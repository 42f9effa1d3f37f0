#include "cli/worker_commands.h"

#include "cli/worker_events.h"
#include "core/canonical.h"
#include "core/capabilities.h"
#include "core/error.h"
#include "core/job_rules.h"
#include "core/json_io.h"
#include "core/scene_rules.h"
#include "core/schema.h"

#include <future>
#include <memory>

namespace vr {
namespace {

using Json = nlohmann::json;

CommandOutcome answer(Json result) {
    return {std::move(result), false, {}};
}

// Validation comes before the move, so a refused scene leaves the current one in place. The hash
// is taken from the session's scene because the argument has been moved from by then.
Json openScene(WorkerSession& session, Json& scene) {
    validateScene(scene);
    session.currentScene = std::move(scene);
    return {{"sceneHash", hash(session.currentScene)}};
}

// This only raises a flag and does not wait, so the answer still says "rendering"; the job thread
// reacts later.
Json requestStop(std::atomic<bool>& flag, const Json& payload) {
    flag.store(true, std::memory_order_release);
    return {{"jobId", payload["jobId"]}, {"state", "rendering"}};
}

// "submitJob", "renderLayerFrame" and "renderLayerSample": one job per
// session, on its own thread, which renders copies of the documents.
CommandOutcome startJob(WorkerSession& session, Json& command) {
    // Any thread a job start made, finished or not, refuses the next one, so
    // `jobThread` is never assigned while it holds a thread.
    if (session.jobThread.joinable()) throw Error("OUTPUT_BUSY", "Worker already has a job");
    Json& payload = command["payload"];
    const bool layered = command["command"] != "submitJob";
    Json request = layered ? std::move(payload["request"]) : Json(nullptr);
    Json job = layered ? request["job"] : std::move(payload["job"]);

    if (session.currentScene.is_null()) session.currentScene = load(session.packageRoot / "scene.json");
    validateJob(session.currentScene, job);
    session.currentJobId = job["jobId"].get<std::string>();
    session.frameChannel.configure(session.currentScene, job, request);
    session.control.pause.store(false, std::memory_order_release);
    session.control.cancel.store(false, std::memory_order_release);

    // The thread exists before "queued" is promised, and waits until that
    // answer is written: its first event can never precede it, and a thread
    // that cannot be made leaves no answer behind. A gate that is never
    // opened (the answer failed) ends the thread without a job.
    auto gate = std::make_shared<std::promise<void>>();
    session.jobThread = std::thread([&session, opened = gate->get_future(), scene = session.currentScene,
                                     job, request]() mutable {
        try {
            opened.get();
        } catch (const std::future_error&) {
            return;
        }
        runJob(session, scene, job, request);
    });
    return {{{"jobId", session.currentJobId}, {"state", "queued"}}, true, [gate] { gate->set_value(); }};
}

}  // namespace

CommandOutcome runCommand(WorkerSession& session, Json& command) {
    const std::string& name = command["command"].get_ref<const std::string&>();
    Json& payload = command["payload"];
    if (name == "handshake") return answer({{"sessionId", session.sessionId}, {"schemaVersion", "0.6.0"}});
    if (name == "capabilities") return answer(capabilities());
    if (name == "openScene") return answer(openScene(session, payload["scene"]));
    if (name == "prepareResources") {
        Json result = openScene(session, payload["scene"]);
        result["preparedResourceToken"] = "prepared_" + result["sceneHash"].get<std::string>();
        return answer(std::move(result));
    }
    if (name == "commitPreview") {
        validate("PreviewPatch", payload["patch"]);
        session.currentScene = std::move(payload["patch"]["nextScene"]);
        return answer({{"committedRevision", session.currentScene["revision"]}});
    }
    if (name == "configureJob") {
        // Unlike startJob, this does not fall back to the package's scene.json. The job is checked
        // and echoed but not stored.
        if (session.currentScene.is_null()) throw Error("RESOURCE_NOT_READY", "No scene");
        validateJob(session.currentScene, payload["job"]);
        return answer({{"job", std::move(payload["job"])}});
    }
    if (name == "submitJob" || name == "renderLayerFrame" || name == "renderLayerSample")
        return startJob(session, command);
    if (name == "frameConsumed") {
        session.frameChannel.consumed(payload["bufferId"].get<std::string>(),
                                      payload["bufferGeneration"].get<std::uint64_t>());
        return answer({{"released", true}});
    }
    if (name == "pause") return answer(requestStop(session.control.pause, payload));
    if (name == "cancel") return answer(requestStop(session.control.cancel, payload));
    if (name == "shutdown") {
        // The pause stops a running job; shutdownAccepted ends the command loop once this answer
        // has been emitted.
        session.control.pause.store(true, std::memory_order_release);
        session.shutdownAccepted = true;
        return answer({{"accepted", true}});
    }
    throw Error("CAPABILITY_UNSUPPORTED", "Native command not implemented: " + name);
}

}  // namespace vr

/*
 * Runs a single render from its command-line words. It checks the input paths against OUTPUT,
 * loads the scene, the job and the optional request, and hands them to render with
 * printRenderEvent as the callback. Failures leave as exceptions.
 */
#include "cli/render_command.h"

#include "core/canonical.h"
#include "core/control.h"
#include "core/error.h"
#include "core/json_io.h"
#include "engine/job/job.h"

#include <filesystem>
#include <iostream>
#include <system_error>

namespace vr {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// The checkpoint pointer "job.json" is rewritten after every frame; an input
// document kept under that name in OUTPUT would be destroyed by the render.
void refuseCheckpointPointer(const fs::path& output, const fs::path& input) {
    std::error_code error;
    // Compares file identity, not spelling, so a link or a relative path to the same file is
    // caught. In a new OUTPUT there is no job.json yet; the call then sets error and returns
    // false, and the input passes.
    if (fs::equivalent(input, output / "job.json", error))
        throw Error("SCHEMA_INVALID", "Input file would be overwritten by the checkpoint pointer");
}

}  // namespace

void printRenderEvent(const std::string& kind, const Json& payload) {
    std::cout << jcs(Json{{"kind", kind}, {"payload", payload}}) << '\n' << std::flush;
}

int renderCommand(const std::vector<std::string>& args) {
    const fs::path package = args.at(1);
    const fs::path jobFile = args.at(2);
    const fs::path output = args.at(3);
    const bool hasRequest = args.size() > 4;
    refuseCheckpointPointer(output, jobFile);
    if (hasRequest) refuseCheckpointPointer(output, args[4]);

    const Json scene = load(package / "scene.json");
    const Json job = load(jobFile);
    const Json request = hasRequest ? load(args[4]) : Json(nullptr);
    Control control;
    render(package, output, scene, job, request, control, printRenderEvent);
    return 0;
}

}  // namespace vr

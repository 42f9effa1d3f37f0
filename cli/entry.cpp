/*
 * Turns the words of a command line into one command call and an exit code. runProgram passes them
 * to dispatch, which checks the word count and runs the command. Failures travel back as
 * exceptions, and runProgram prints them as one JSON line on standard error and returns 1. An
 * empty command line gives 2 and the usage text instead.
 */
#include "cli/entry.h"

#include "cli/render_command.h"
#include "cli/self_test.h"
#include "cli/soak.h"
#include "cli/worker_session.h"
#include "core/canonical.h"
#include "core/capabilities.h"
#include "core/error.h"
#include "core/json_io.h"
#include "engine/job/job.h"

#include <cstdio>
#include <iostream>

namespace vr {
namespace {

constexpr const char* usageLine =
    "vantrel-render inspect PACKAGE | render PACKAGE JOB OUTPUT [REQUEST] | worker PACKAGE OUTPUT | "
    "capabilities | self-test\n";

Error invalidArguments() {
    return Error("SCHEMA_INVALID", "Invalid arguments");
}

// args must not be empty, which runProgram checks first. Word counts include the command itself,
// so inspect PACKAGE is 2.
int dispatch(const std::vector<std::string>& args) {
    const std::string& command = args.front();
    const std::size_t count = args.size();
    if (command == "self-test") {
        selfTest();
        std::cout << "native vectors passed\n" << std::flush;
        return 0;
    }
    if (command == "inspect") {
        if (count != 2) throw invalidArguments();
        const std::filesystem::path package = args[1];
        const Json report = inspect(package, load(package / "scene.json"));
        std::cout << jcs(report) << '\n' << std::flush;
        // A report without success is still a finished command: it goes to standard output and
        // only the exit code tells.
        return report["success"] == true ? 0 : 1;
    }
    if (command == "render") {
        if (count < 4) throw invalidArguments();
        return renderCommand(args);
    }
    if (command == "worker") {
        if (count != 3) throw invalidArguments();
        return runWorker(args[1], args[2]);
    }
    if (command == "capabilities") {
        std::cout << jcs(capabilities()) << '\n' << std::flush;
        return 0;
    }
    if (command == "soak") {
        if (count != 5) throw invalidArguments();
        return soak(args[1], args[2], args[3], soakSeconds(args[4]));
    }
    throw invalidArguments();
}

void report(const Error& error) {
    // Flushing standard output first keeps earlier results ahead of the error line when both
    // streams share a destination.
    std::cout << std::flush;
    std::cerr << jcs(error.json("")) << '\n' << std::flush;
}

}  // namespace

int runProgram(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::cerr << usageLine << std::flush;
        return 2;
    }
    // Error is caught first so that its own code is printed; the later handlers replace whatever
    // they catch with INTERNAL_ERROR.
    try {
        return dispatch(args);
    } catch (const Error& error) {
        report(error);
    } catch (const std::exception& other) {
        report(Error("INTERNAL_ERROR", other.what()));
    } catch (...) {
        report(Error("INTERNAL_ERROR", "Unknown failure"));
    }
    return 1;
}

}  // namespace vr

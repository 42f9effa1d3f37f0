/*
 * Renders one job repeatedly in a single process and tracks its resident memory. Each cycle
 * renders into its own directory, deletes it, takes a sample, logs it, adds it to the SoakState
 * and rewrites the summary. That state is the only record the verdict is drawn from. The loop ends
 * when the state is judged complete or an exception is thrown.
 */
#include "cli/soak.h"

#include "cli/resident_memory.h"
#include "cli/soak_judge.h"
#include "core/canonical.h"
#include "core/error.h"
#include "core/json_io.h"
#include "engine/job/job.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <system_error>

namespace vr {
namespace {

namespace fs = std::filesystem;

Error outputWriteFailed() {
    return Error("IO_ERROR", "Output write failed");
}

// OUTPUT must be new or an empty directory: a soak never mixes its files
// with anything that was there.
void requireNewEmptyDirectory(const fs::path& output) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(output, ec);
    // Tested before ec, because a missing path may also set ec. The link itself is examined, so a
    // symbolic link is refused even if it leads to an empty directory.
    if (status.type() == fs::file_type::not_found) return;
    if (ec || status.type() != fs::file_type::directory || !fs::is_empty(output, ec) || ec)
        throw Error("OUTPUT_BUSY", "Soak output must be a new empty directory");
}

// The samples stream; every line is flushed so that a killed test leaves
// all its finished samples behind.
class SampleLog {
public:
    explicit SampleLog(const fs::path& path) : file_(std::fopen(path.c_str(), "wb")) {
        // Throwing here means the destructor never runs, so fclose is not given a null stream.
        if (!file_) throw outputWriteFailed();
    }
    ~SampleLog() { std::fclose(file_); }
    // A copy would close the same stream twice.
    SampleLog(const SampleLog&) = delete;
    SampleLog& operator=(const SampleLog&) = delete;

    void append(const SoakSample& sample) {
        const std::string line =
            jcs({{"cycle", sample.cycle}, {"residentBytes", sample.residentBytes}, {"seconds", sample.seconds}}) + "\n";
        // fwrite may only fill the buffer, so a full disk can first show up in fflush; both
        // results are checked.
        if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0)
            throw outputWriteFailed();
    }

private:
    std::FILE* file_;
};

// The job a cycle renders: its own id, so no two cycles share an owner
// record, and an integration record that still names that job.
Json cycleJob(const Json& job, std::uint64_t index) {
    Json copy = job;
    // A job that is not an object is passed on unchanged, since setting a key on an array or a
    // string would throw here.
    if (!copy.is_object()) return copy;
    copy["jobId"] = "soak-" + std::to_string(index);
    if (auto integration = copy.find("integration"); integration != copy.end() && integration->is_object())
        (*integration)["childJobId"] = copy["jobId"];
    return copy;
}

}  // namespace

void discardEvent(const std::string&, const nlohmann::json&) {}

double soakSeconds(const std::string& text) {
    return std::stod(text);
}

int soak(const fs::path& package, const fs::path& jobFile, const fs::path& output, double seconds) {
    // Written as a negation so that NaN, which fails every comparison, is rejected along with 0,
    // negative values and infinity.
    if (!(seconds > 0 && seconds <= 86400)) throw Error("SCHEMA_INVALID", "Soak duration must be in (0,86400]");
    requireNewEmptyDirectory(output);
    fs::create_directories(output);
    const Json scene = load(package / "scene.json");
    const Json job = load(jobFile);
    const auto start = std::chrono::steady_clock::now();
    SampleLog samples(output / "samples.ndjson");
    SoakState state;
    // n counts finished cycles from 1 while names count from 0: the first pass uses cycle-0 and
    // soak-0 and logs cycle 1.
    for (std::uint64_t n = 1;; ++n) {
        const fs::path cycleDirectory = output / ("cycle-" + std::to_string(n - 1));
        Control control;
        render(package, cycleDirectory, scene, cycleJob(job, n - 1), nullptr, control, discardEvent);
        // Removing the directory each time keeps disk use from growing with the number of cycles.
        fs::remove_all(cycleDirectory);
        const std::uint64_t resident = residentBytes();
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        const SoakSample sample{n, resident, static_cast<double>(elapsed.count()) / 1e9};
        samples.append(sample);
        recordSoakSample(state, sample);
        const Json summary = soakSummary(state, seconds);
        // Written before the completion check, so the file includes the final sample. Standard
        // output gets a summary only at cycles 100, 200 and so on.
        atomicWrite(output / "summary.json", jcs(summary));
        if (n % 100 == 0) std::cout << jcs(summary) << '\n' << std::flush;
        if (soakComplete(state, seconds)) return soakPassed(state, seconds) ? 0 : 1;
    }
}

}  // namespace vr

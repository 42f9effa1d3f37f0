// Lines per second through the built worker, against the work each line
// needs in-process (parse, "Command" check, command hash, response text),
// and the worker's peak memory after an over-long line.
#include "core/canonical.h"
#include "core/capabilities.h"
#include "core/json_io.h"
#include "core/schema.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; `posix_spawn` takes it so the worker runs with
// this process's environment.
extern char** environ;

namespace {

using Json = nlohmann::json;

constexpr int linesPerRun = 100000;

// The worker on pipes; its responses are only counted.
struct Worker {
    pid_t pid = -1;
    // The parent's pipe ends: commands go out on `input`, responses come back on `output`. Both
    // stay -1 until the spawn has succeeded.
    int input = -1, output = -1;
    vr::test::TempDir dir;

    Worker() {
        // Process-wide: writing to a worker that has gone then fails with EPIPE, so `write` can
        // throw instead of a signal ending the benchmark.
        std::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        // Close-on-exec keeps the parent's ends out of the child. If the child held the write end
        // of its own input, closing `input` here would never show it an end of file. The copies
        // made as 0 and 1 do not carry the flag.
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // Named strings, because `argv` points into their buffers until the spawn has returned.
        std::string package = (dir / "package").string(), outputDir = (dir / "output").string();
        char* argv[] = {const_cast<char*>(VANTREL_RENDER), const_cast<char*>("worker"), package.data(),
                        outputDir.data(), nullptr};
        if (posix_spawn(&pid, VANTREL_RENDER, &actions, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start the worker");
        // The parent also drops the child's ends: while it held `out[1]`, reading `output` would
        // never reach an end, even after the worker exits.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input = in[1];
        output = out[0];
    }
    // The order matters: closing `input` signals the end of the commands, draining `output` frees
    // a worker blocked on a full pipe, and only then can `waitpid` count on its exit.
    ~Worker() {
        if (input >= 0) ::close(input);
        char buffer[65536];
        while (::read(output, buffer, sizeof buffer) > 0) {
        }
        ::close(output);
        ::waitpid(pid, nullptr, 0);
    }

    // A pipe may take only part of the bytes, so `done` tracks the rest. The call blocks while the
    // pipe is full, so large amounts need another thread reading the responses.
    void write(const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t n = ::write(input, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::runtime_error("worker stopped reading");
            done += static_cast<std::size_t>(n);
        }
    }

    // Reads until `lines` more line feeds have arrived.
    void awaitLines(long lines) {
        char buffer[65536];
        // A chunk can hold more line feeds than are still awaited; the count then drops below zero
        // and the surplus bytes are lost with the buffer.
        while (lines > 0) {
            ssize_t n = ::read(output, buffer, sizeof buffer);
            if (n <= 0) throw std::runtime_error("worker output ended");
            for (ssize_t i = 0; i < n; ++i) lines -= buffer[i] == '\n';
        }
    }

    // Reads its response one byte at a time, so nothing after the first line feed is taken away
    // from a later `awaitLines`.
    std::string handshake() {
        write(vr::jcs(command("handshake", "hello", nullptr, {{"clientVersion", "0.6.0"}})) + "\n");
        std::string line;
        char c;
        while (::read(output, &c, 1) == 1 && c != '\n') line.push_back(c);
        return vr::parse(line)["result"]["sessionId"];
    }

    // Reads the kernel's high-water mark, which exists only while the worker runs, so call it
    // before the destructor; -1 means the entry was not found.
    long peakResidentKiB() const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string word;
        while (status >> word)
            if (word == "VmHWM:") {
                long kib = 0;
                status >> kib;
                return kib;
            }
        return -1;
    }

    // `session` is a Json so that a handshake, which has no session yet, can pass null.
    static Json command(const std::string& name, const std::string& id, const Json& session, const Json& payload) {
        return {{"schemaVersion", "0.6.0"}, {"requestId", id}, {"sessionId", session}, {"command", name},
                {"payload", payload}};
    }
};

Json hundredNodeScene() {
    Json scene = vr::test::validScene();
    Json node = scene["nodes"][1];
    // The copies differ only in their id, "extra-0" to "extra-96". With a fixture of three nodes
    // the scene has 3 + 97 = 100.
    for (int i = 0; i < 97; ++i) {
        node["id"] = "extra-" + std::to_string(i);
        scene["nodes"].push_back(node);
    }
    return scene;
}

// The command of line `index` of a run of `kind`; a replay repeats one line.
Json commandOf(int kind, int index, const std::string& session) {
    // Index 7 gives "r7" for kinds 0 to 2 but "r0" for kind 3, whose lines are therefore identical
    // byte for byte.
    std::string id = "r" + std::to_string(kind == 3 ? 0 : index);
    switch (kind) {
        case 0: return Worker::command("handshake", id, nullptr, {{"clientVersion", "0.6.0"}});
        case 1: return Worker::command("capabilities", id, session, Json::object());
        case 2: {
            // Built once, on the first call for this kind, but each returned command copies the
            // whole scene; `workerLines` avoids that cost by editing the text of one line.
            static const Json patch = {{"schemaVersion", "0.6.0"},
                                       {"baseRevision", 3},
                                       {"resultRevision", 4},
                                       {"preparedResourceToken", "prepared_x"},
                                       {"nextScene", hundredNodeScene()}};
            return Worker::command("commitPreview", id, session, {{"patch", patch}});
        }
        default: return Worker::command("pause", id, session, {{"jobId", "job-1"}});
    }
}

// Indexed by kind: the order must match the cases in `commandOf` and the `results` array in
// `inProcessLines`.
const char* const kindNames[] = {"handshake", "capabilities", "commitPreview", "replay"};

// One thread writes while this one counts responses. A single thread could deadlock, blocked on a
// full input pipe while the worker is blocked on a full output pipe.
void workerLines(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(kindNames[kind]);
    for (auto _ : state) {
        // Start-up and handshake happen before the clock starts, and each iteration gets its own
        // worker.
        Worker worker;
        std::string session = worker.handshake();
        // Small lines are made before the clock starts, so the host side
        // never starves the worker; scene lines differ only in their id.
        std::string repeated = vr::jcs(commandOf(kind, 0, session));
        std::vector<std::string> batches(1);
        for (int i = 0; kind != 2 && i < linesPerRun; ++i) {
            batches.back() += vr::jcs(commandOf(kind, i, session)) + "\n";
            // Batches close just past 1 MiB. The last one may stay empty, which `write` treats as
            // nothing to do.
            if (batches.back().size() > (1 << 20)) batches.emplace_back();
        }
        auto started = std::chrono::steady_clock::now();
        std::thread writer([&] {
            if (kind != 2) {
                for (const std::string& batch : batches) worker.write(batch);
                return;
            }
            std::string batch;
            for (int i = 0; i < linesPerRun; ++i) {
                std::string line = repeated;
                // The text searched for is 16 characters long, and replacing exactly those turns
                // "r0" into, say, "r57". This relies on the canonical text having no blanks around
                // the colon.
                line.replace(line.find("\"requestId\":\"r0\""), 16, "\"requestId\":\"r" + std::to_string(i) + "\"");
                batch += line + "\n";
                if (batch.size() > (1 << 20)) {
                    worker.write(batch);
                    batch.clear();
                }
            }
            worker.write(batch);
        });
        // The clock stops once the last response has been read, so the time covers the whole round
        // trip, and for scene lines also the text editing in the writer.
        worker.awaitLines(linesPerRun);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        writer.join();
        state.SetIterationTime(seconds);
    }
    // The rate divides by the time set above: 100000 lines in 2 seconds give 50000.
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(linesPerRun) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// The same lines served in-process: parse, check, hash and answer.
void inProcessLines(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(kindNames[kind]);
    const std::string session = "native_0123456789abcdef01234567";
    std::vector<std::string> lines;
    for (int i = 0; i < 64; ++i) lines.push_back(vr::jcs(commandOf(kind, i, session)));
    const Json results[] = {{{"sessionId", session}, {"schemaVersion", "0.6.0"}},
                            vr::capabilities(),
                            {{"committedRevision", 3}},
                            {{"jobId", "job-1"}, {"state", "rendering"}}};
    const Json& result = results[kind];
    std::size_t next = 0;
    for (auto _ : state) {
        Json command = vr::parse(lines[next++ % lines.size()]);
        vr::validate("Command", command);
        // Keeps the compiler from dropping a hash nobody reads.
        benchmark::DoNotOptimize(vr::hash(command));
        Json response = {{"schemaVersion", "0.6.0"}, {"sessionId", session}, {"requestId", command["requestId"]},
                         {"result", result}, {"error", nullptr}};
        benchmark::DoNotOptimize(vr::jcs(response));
    }
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Peak resident memory once a line of `range(0)` bytes without a line feed
// has been read and refused.
void peakAfterLongLine(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    long peak = 0;
    for (auto _ : state) {
        // The high-water mark does not fall again, so each measurement needs a fresh process.
        Worker worker;
        worker.handshake();
        std::string chunk(1 << 20, 'x');
        // The last piece is cut to fit: 16777217 bytes are sixteen full chunks and one single
        // byte.
        for (std::size_t sent = 0; sent < bytes; sent += chunk.size())
            worker.write(sent + chunk.size() <= bytes ? chunk : chunk.substr(0, bytes - sent));
        worker.write("\n");
        // Waiting for the response ensures the whole line was consumed before the peak is read,
        // with the worker still alive.
        worker.awaitLines(1);
        peak = worker.peakResidentKiB();
    }
    state.counters["peak_kib"] = static_cast<double>(peak);
}

}  // namespace

// One iteration is enough, as it already sends `linesPerRun` lines; manual time leaves the set-up
// out of the result.
BENCHMARK(workerLines)->DenseRange(0, 3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(inProcessLines)->DenseRange(0, 3);
BENCHMARK(peakAfterLongLine)->Arg(16777217)->Arg(1073741824)->Iterations(1)->Unit(benchmark::kMillisecond);

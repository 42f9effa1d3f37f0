/*
 * Drives the render program in its worker mode over lines of JSON and checks what comes back. The
 * fixture starts the process and handshakes, the session id from that reply goes into each command
 * sent through ask, and replies are matched to requests by request id. The tests lean on state the
 * worker keeps between commands: the session, the open scene and the ids it has already answered.
 * A test ends either with finish, which closes the input, or with a shutdown command.
 */
#include "core/canonical.h"
#include "core/json_io.h"
#include "core/limits.h"
#include "support/fixtures.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

using Json = nlohmann::json;
using test::command;
using namespace std::chrono_literals;

// A worker on an empty package and output directory, handshaken.
struct WorkerSessionTest : ::testing::Test {
    // Must stay above host: members are initialised in declaration order and host's arguments use
    // dir. Destruction runs the other way, so the process object goes before its directories.
    test::TempDir dir;
    test::HostProcess host{VANTREL_RENDER, {"worker", (dir / "package").string(), (dir / "output").string()}};
    std::string session;

    void SetUp() override {
        host.send(command("handshake", "hello", nullptr, {{"clientVersion", "0.6.0"}}));
        // A failed handshake has no string here, so the conversion throws and the test stops
        // before its body.
        session = host.response("hello")["result"]["sessionId"];
    }

    Json ask(const std::string& name, const std::string& requestId, const Json& payload = Json::object()) {
        host.send(command(name, requestId, session, payload));
        return host.response(requestId);
    }

    // The error of the next response with a null request id.
    Json anonymousError() {
        // The order of the conditions matters: operator[] on a const Json needs the key to exist,
        // so lines that are not objects or carry no error are dropped before requestId is looked
        // up.
        auto line = host.waitFor([](const Json& j) { return j.is_object() && j.contains("error") && j["requestId"].is_null(); });
        EXPECT_TRUE(line.has_value());
        return line ? (*line)["error"] : Json();
    }

    void finish() {
        host.closeInput();
        EXPECT_EQ(host.waitForExit(), 0) << host.errorText();
        host.checkTranscript();
    }
};

// The ASSERT leaves this helper and not the calling test, which goes on after a malformed
// response.
void expectError(const Json& response, const std::string& code, const std::string& message) {
    ASSERT_TRUE(response.is_object());
    EXPECT_TRUE(response["result"].is_null());
    EXPECT_EQ(response["error"]["code"], code) << response;
    EXPECT_EQ(response["error"]["message"], message) << response;
}

TEST_F(WorkerSessionTest, AnswersTheSessionCommands) {
    EXPECT_TRUE(session.starts_with("native_"));
    // "native_" is 7 characters, which leaves 24 for the part that differs between sessions.
    EXPECT_EQ(session.size(), 31u);
    EXPECT_EQ(ask("capabilities", "caps")["result"]["importLimits"]["controlMessageBytes"], controlMessageBytes);

    Json scene = test::validScene();
    Json opened = ask("openScene", "open", {{"scene", scene}});
    EXPECT_EQ(opened["result"], Json({{"sceneHash", hash(scene)}}));
    EXPECT_EQ(ask("prepareResources", "prepare", {{"scene", scene}})["result"],
              Json({{"sceneHash", hash(scene)}, {"preparedResourceToken", "prepared_" + hash(scene)}}));

    // A preview patch installs a scene that passes the schema even when it breaks a rule.
    Json broken = scene;
    broken["activeCameraId"] = "missing";
    // The token does not match the one prepareResources gave, and the patch is still accepted. The
    // reply has committedRevision 3 although resultRevision is 4, so it does not echo the patch's
    // target.
    Json patch = {{"schemaVersion", "0.6.0"},
                  {"baseRevision", 3},
                  {"resultRevision", 4},
                  {"preparedResourceToken", "prepared_x"},
                  {"nextScene", broken}};
    EXPECT_EQ(ask("commitPreview", "patch", {{"patch", patch}})["result"], Json({{"committedRevision", 3}}));

    // The command name doubles as the request id, which keeps the two ids distinct; a shared id
    // would be refused as reused.
    for (const char* stop : {"pause", "cancel"})
        EXPECT_EQ(ask(stop, stop, {{"jobId", "job-x"}})["result"], Json({{"jobId", "job-x"}, {"state", "rendering"}}));
    expectError(ask("resumeJob", "resume", {{"jobId", "job-x"}}), "CAPABILITY_UNSUPPORTED",
                "Native command not implemented: resumeJob");
    expectError(ask("frameConsumed", "consume", {{"bufferId", "frame0"}, {"bufferGeneration", 3.0}}),
                "RESOURCE_NOT_READY", "Buffer lease is not outstanding");

    Json bye = ask("shutdown", "bye");
    EXPECT_EQ(bye["result"], Json({{"accepted", true}}));
    // Nothing after the shutdown is served.
    host.send(command("capabilities", "late", session, Json::object()));
    // The input is still open here, so the exit is caused by the shutdown command and not by end
    // of input.
    EXPECT_EQ(host.waitForExit(), 0);
    EXPECT_FALSE(host.waitFor([](const Json& j) { return j.value("requestId", Json()) == "late"; }, 200ms));
    host.checkTranscript();
}

TEST_F(WorkerSessionTest, ReplaysSuccessesAndChecksSessionAndIds) {
    Json scene = test::validScene();
    // A retransmission in another member order and spacing gets the same line.
    std::string text = jcs(command("openScene", "open", session, {{"scene", scene}}));
    host.send(text);
    // Written by hand because jcs would sort the members and drop the spaces, giving the same
    // bytes as the first request.
    host.send(" { \"payload\": " + jcs(Json({{"scene", scene}})) + ", \"command\": \"openScene\", \"sessionId\": \"" +
              session + "\", \"requestId\": \"open\", \"schemaVersion\": \"0.6.0\" } ");
    host.response("open");
    host.response("open");
    std::vector<std::string> lines = host.lines();
    EXPECT_EQ(lines[lines.size() - 1], lines[lines.size() - 2]);

    expectError(ask("capabilities", "open"), "REQUEST_ID_REUSED", "Changed command");

    // Has the right prefix and length, so it is refused for its value and not for its shape.
    host.send(command("capabilities", "wrong-session", "native_000000000000000000000000", Json::object()));
    expectError(host.response("wrong-session"), "SESSION_EXPIRED", "Wrong native session");
    host.send(command("capabilities", "null-session", nullptr, Json::object()));
    expectError(host.response("null-session"), "SESSION_EXPIRED", "Wrong native session");
    finish();
}

// Successes are replayed by id but failures are not kept. The same id and payload first fail for
// lack of a scene, then succeed once openScene has run; a stored failure would come back
// unchanged.
TEST_F(WorkerSessionTest, RunsAFailedCommandAgainUnderItsId) {
    Json job = test::validJob(test::validScene());
    expectError(ask("configureJob", "configure", {{"job", job}}), "RESOURCE_NOT_READY", "No scene");
    ask("openScene", "open", {{"scene", test::validScene()}});
    EXPECT_EQ(ask("configureJob", "configure", {{"job", job}})["result"], Json({{"job", job}}));
    finish();
}

TEST_F(WorkerSessionTest, ServesLinesUpToTheLimit) {
    std::string handshake = jcs(command("handshake", "big", nullptr, {{"clientVersion", "0.6.0"}}));
    // Pads with blanks before the closing brace, so the line stays valid JSON: (n - 1) + (limit -
    // n) + 1 = limit bytes. One more blank in front then makes it limit + 1, the shortest line
    // that is refused.
    std::string exact = handshake.substr(0, handshake.size() - 1) +
                        std::string(controlMessageBytes - handshake.size(), ' ') + "}";
    ASSERT_EQ(exact.size(), controlMessageBytes);
    host.send(exact);
    EXPECT_TRUE(host.response("big")["error"].is_null());
    host.send(" " + exact);
    // The refused line's own id is not reported, so the error has to be found by its null request
    // id.
    Json error = anonymousError();
    EXPECT_EQ(error["code"], "IMPORT_LIMIT_EXCEEDED");
    EXPECT_EQ(error["message"], "Control line exceeds limit");
    // A line without its line feed at the end of input still counts, and is
    // refused when too long without holding the whole of it.
    ask("capabilities", "after");
    host.sendRaw(std::string(controlMessageBytes * 3, 'x'));
    finish();
    EXPECT_EQ(parse(host.lines().back())["error"]["code"], "IMPORT_LIMIT_EXCEEDED");
}

}  // namespace
}  // namespace vr

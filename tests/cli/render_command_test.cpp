// The render command run as a program on the bundled example.

#include "core/canonical.h"
#include "core/json_io.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path examples = VR_EXAMPLES_DIR;
// The bundled package is used in place by tests that merely read it; those that add files to a
// package work on a copy.
const fs::path package = examples / "turntable";
const fs::path smallJob = examples / "jobs" / "turntable-small.json";

// The arguments after "render" are the package, the job, the output directory and, optionally, a
// layer request.
test::ProcessResult render(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"render"};
    all.insert(all.end(), args.begin(), args.end());
    return test::runProcess(VANTREL_RENDER, all);
}

// Splits the output into events and checks each line on its way, so a caller that only wants the
// events still tests their form.
std::vector<Json> eventLines(const std::string& out) {
    std::vector<Json> events;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "every line ends with a newline";
        // Without this the loop would not end: npos + 1 is 0, and the search would start over from
        // the beginning.
        if (end == std::string::npos) break;
        const std::string line = out.substr(start, end - start);
        const Json event = parse(line);
        // Writing the parsed event again must give the same bytes, which fails for other member
        // orders, spaces or number forms.
        EXPECT_EQ(jcs(event), line) << "canonical";
        EXPECT_EQ(event.size(), 2u);
        events.push_back(event);
        start = end + 1;
    }
    return events;
}

// Checks for a failed run and returns its error. The first newline must be the last byte of
// standard error, so a second line or a missing line end fails.
Json errorOf(const test::ProcessResult& result) {
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    return parse(result.err);
}

TEST(RenderCommand, PrintsEveryEventAsOneCanonicalLine) {
    test::TempDir dir;
    const auto result = render({package.string(), smallJob.string(), (dir / "out").string(), "ignored", "extra"});
    // The fifth argument is a REQUEST file: a missing one fails before any output.
    EXPECT_EQ(errorOf(result).at("code"), "IO_ERROR");
    EXPECT_EQ(result.out, "");
    // The request is read before the output directory is made, so a bad one leaves nothing behind
    // and the next run can use the same path.
    EXPECT_FALSE(fs::exists(dir / "out"));

    const auto ok = render({package.string(), smallJob.string(), (dir / "out").string()});
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(ok.err, "");
    // Progress events are left out, so the test does not depend on how many of them a run prints.
    std::vector<std::string> kinds;
    for (const Json& event : eventLines(ok.out))
        if (event.at("kind") != "progress") kinds.push_back(event.at("kind"));
    // The order counts as well: the state changes enclose the frames, and the statistics come
    // last.
    const std::vector<std::string> expected = {"jobStateChanged", "completedFrame", "completedFrame",
                                               "completedFrame",  "completedFrame", "completedFrame",
                                               "completedFrame",  "jobStateChanged", "statistics"};
    EXPECT_EQ(kinds, expected);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(fs::is_regular_file(dir / "out" / ("frame_00000" + std::to_string(i) + ".rgba32f")));
        EXPECT_TRUE(fs::is_regular_file(dir / "out" / ("frame_00000" + std::to_string(i) + ".png")));
    }
}

TEST(RenderCommand, FailureKeepsEventLinesAndAddsOneErrorLine) {
    // A layer request whose plan has no sample for frame 0's second shutter
    // step fails after the render started.
    test::TempDir dir;
    // The plan has to lie inside the package, so it is written into a copy and the bundled example
    // stays as it is.
    fs::copy(package, dir / "package", fs::copy_options::recursive);
    const Json job = load(smallJob);
    // One sample, for shutter step 0 of frame 0. The plan is well formed, so the gap shows only
    // when step 1 is looked up.
    const Json plan = {{"samples", {{{"outputIndex", 0}, {"shutterIndex", 0}, {"sampleTimeSeconds", 0.1}}}}};
    const std::string planText = jcs(plan);
    test::writeFile(dir / "package" / "host" / "plan.json", planText);
    // The asset is described from the same text that was written to the file, so path and content
    // agree.
    const Json request = test::layerRequest(job, plan, test::integrationAsset("host/plan.json", planText), nullptr);
    test::writeFile(dir / "request.json", jcs(request));

    const auto result = render({(dir / "package").string(), smallJob.string(), (dir / "out").string(),
                                (dir / "request.json").string()});
    const Json error = errorOf(result);
    EXPECT_EQ(error.at("code"), "FRAME_PLAN_MISMATCH");
    EXPECT_EQ(error.at("message"), "Missing planned sample");
    EXPECT_EQ(error.at("jobId"), nullptr);
    const std::vector<Json> events = eventLines(result.out);
    // Fatal, because front() needs at least one event.
    ASSERT_FALSE(events.empty());
    // The first event shows that the render had begun, so the events printed before the failure
    // are kept.
    EXPECT_EQ(events.front().at("payload").at("state"), "rendering");
    // The frame that failed must not appear under its final name.
    EXPECT_FALSE(fs::exists(dir / "out" / "frame_000000.rgba32f"));
}

TEST(RenderCommand, MistypedDocumentsGetOneErrorLineWithTheirCode) {
    test::TempDir dir;
    fs::copy(package, dir / "package", fs::copy_options::recursive);
    const Json job = load(smallJob);
    const Json goodPlan = {{"samples", {{{"outputIndex", 0}, {"shutterIndex", 0}, {"sampleTimeSeconds", 0.1}}}}};
    int files = 0;  // each request names files of its own
    // Writes a plan and, unless it is null, a state set into the package and returns a request
    // that refers to them. The counter goes up once per call, so the first call makes
    // host/plan1.json and host/states1.json, and requests built earlier keep their files.
    auto requestFor = [&](const Json& plan, const Json& stateSet) {
        const std::string planPath = "host/plan" + std::to_string(++files) + ".json";
        const std::string statesPath = "host/states" + std::to_string(files) + ".json";
        test::writeFile(dir / "package" / planPath, jcs(plan));
        Json stateAsset = nullptr;
        if (!stateSet.is_null()) {
            test::writeFile(dir / "package" / statesPath, jcs(stateSet));
            stateAsset = test::integrationAsset(statesPath, jcs(stateSet));
        }
        return test::layerRequest(job, plan, test::integrationAsset(planPath, jcs(plan)), stateAsset);
    };
    // Starts as a good request and loses one member, so the missing "roi" is its one fault.
    Json notARequest = requestFor(goodPlan, nullptr);
    notARequest.erase("roi");  // only the first checkpoint's schema check sees this

    struct Case {
        const char* name;
        Json job;
        Json request;
        const char* code;
        const char* message;  // empty: any message
    };
    // Each case has one document of the wrong shape; a null request means that the command is run
    // without one.
    const std::vector<Case> cases = {
        {"job without members", {{"quality", {{"integratorVersion", "toon-direct-v1.2"}}}}, nullptr, "SCHEMA_INVALID", ""},
        {"job of another type", Json::array(), nullptr, "CAPABILITY_UNSUPPORTED", "Render integrator unsupported"},
        {"request of another type", job, 5, "SCHEMA_INVALID", "Invalid layer request"},
        {"request without references", job, Json::object(), "SCHEMA_INVALID", "Invalid layer request"},
        {"request against its schema", job, notARequest, "SCHEMA_INVALID", ""},
        {"plan samples not an array", job, requestFor({{"samples", "all"}}, nullptr), "FRAME_PLAN_MISMATCH",
         "Missing planned sample"},
        {"plan sample with a text index", job,
         requestFor({{"samples", {{{"outputIndex", "0"}, {"shutterIndex", 0}, {"sampleTimeSeconds", 0.1}}}}}, nullptr),
         "FRAME_PLAN_MISMATCH", "Missing planned sample"},
        {"state set without states", job, requestFor(goodPlan, Json{{"states", Json::object()}}), "FRAME_PLAN_MISMATCH",
         "Missing evaluated state"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path jobFile = dir / ("job" + std::to_string(k) + ".json");
        const fs::path requestFile = dir / ("request" + std::to_string(k) + ".json");
        test::writeFile(jobFile, jcs(c.job));
        std::vector<std::string> args = {(dir / "package").string(), jobFile.string(),
                                         (dir / ("out" + std::to_string(k++))).string()};
        if (!c.request.is_null()) {
            test::writeFile(requestFile, jcs(c.request));
            args.push_back(requestFile.string());
        }
        const Json error = errorOf(render(args));
        EXPECT_EQ(error.at("code"), c.code) << error;
        // An empty text leaves the message unchecked, for the cases whose wording comes from the
        // schema check.
        if (*c.message) {
            EXPECT_EQ(error.at("message"), c.message);
        }
    }
}

TEST(RenderCommand, RefusesInputsThatTheCheckpointPointerWouldOverwrite) {
    test::TempDir dir;
    const fs::path output = dir / "out";
    const std::string jobText = read(smallJob);
    // The job lies at the path where the output directory would get its checkpoint pointer,
    // job.json.
    test::writeFile(output / "job.json", jobText);
    // A hard link is a second name for the same file and a symbolic link leads to it, so comparing
    // the paths as text would miss both.
    fs::create_hard_link(output / "job.json", dir / "linked-job.json");
    fs::create_symlink(output / "job.json", dir / "symlinked-job.json");

    // The first three commands pass the file as the job, under its own name and through each link.
    // The last passes it as the request, which must be refused in the same way.
    const std::vector<std::vector<std::string>> commands = {
        {package.string(), (output / "job.json").string(), output.string()},
        {package.string(), (dir / "linked-job.json").string(), output.string()},
        {package.string(), (dir / "symlinked-job.json").string(), output.string()},
        {package.string(), smallJob.string(), output.string(), (output / "job.json").string()},
    };
    for (const auto& command : commands) {
        const Json error = errorOf(render(command));
        EXPECT_EQ(error.at("code"), "SCHEMA_INVALID");
        EXPECT_EQ(error.at("message"), "Input file would be overwritten by the checkpoint pointer");
        // The content is compared after each command, since an error that came after the overwrite
        // would be too late.
        EXPECT_EQ(read(output / "job.json"), jobText);
        EXPECT_FALSE(fs::exists(output / ".render.lock")) << "nothing was created";
    }
}

// A write past the file-size limit is a failed write like any other: the
// program reports it instead of dying of SIGXFSZ, and a later run resumes.
TEST(RenderCommand, AFileSizeLimitFailsTheFrameWriteAndALaterRunResumes) {
    test::TempDir dir;
    const fs::path output = dir / "out";
    const Json job = load(smallJob);
    test::ProcessLimits limits;
    // One byte short of a float frame; the owner record and the first checkpoint fit.
    limits.fileSizeBytes = job["width"].get<std::uint64_t>() * job["height"].get<std::uint64_t>() * 16 - 1;
    const auto limited =
        test::runProcess(VANTREL_RENDER, {"render", package.string(), smallJob.string(), output.string()}, {}, limits);
    const Json error = errorOf(limited);
    EXPECT_EQ(error.at("code"), "IO_ERROR");
    EXPECT_EQ(error.at("message"), "Output write failed");
    // The run had started, so its first event is on standard output although the frame failed.
    EXPECT_EQ(eventLines(limited.out).front().at("payload").at("state"), "rendering");
    EXPECT_FALSE(fs::exists(output / "frame_000000.rgba32f"));
    // The partly written temporary file must be removed too, not just kept from taking the frame's
    // name.
    for (const auto& entry : fs::directory_iterator(output))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path().filename();

    // The same output directory without the limit: what the failed run left there must not stop
    // this one, which ends with its frames in place.
    const auto resumed = render({package.string(), smallJob.string(), output.string()});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(eventLines(resumed.out).back().at("kind"), "statistics");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(fs::is_regular_file(output / ("frame_00000" + std::to_string(i) + ".rgba32f")));
}

TEST(RenderCommand, UnsupportedIntegratorLeavesOutputUncreated) {
    test::TempDir dir;
    Json job = load(smallJob);
    // Only the integrator's version is changed, so the job is otherwise the one that renders in
    // the tests above.
    job["quality"]["integratorVersion"] = "toon-direct-v1";
    test::writeFile(dir / "job.json", jcs(job));
    const Json error = errorOf(render({package.string(), (dir / "job.json").string(), (dir / "out").string()}));
    EXPECT_EQ(error.at("code"), "CAPABILITY_UNSUPPORTED");
    EXPECT_EQ(error.at("message"), "Render integrator unsupported");
    // The version is refused before the output directory is made.
    EXPECT_FALSE(fs::exists(dir / "out"));
}

}  // namespace
}  // namespace vr

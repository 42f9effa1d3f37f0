// The soak command run as a program on a tiny job of the bundled example.

#include "core/canonical.h"
#include "core/json_io.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace vr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path package = fs::path(VR_EXAMPLES_DIR) / "turntable";

// One small frame per cycle, so that a two-second soak runs many cycles.
Json tinyJob() {
    // Only settings that drive the cost are changed: 16 x 16 pixels with one sample and one
    // shutter step. The scene hash stays, so the job still fits the bundled package.
    Json job = load(fs::path(VR_EXAMPLES_DIR) / "jobs" / "turntable-small.json");
    job["width"] = 16;
    job["height"] = 16;
    job["frameCount"] = 1;
    job["quality"]["spp"] = 1;
    job["quality"]["shutter"]["steps"] = 1;
    return job;
}

// The duration is passed as text so that tests can hand over values that are not numbers.
test::ProcessResult soak(const fs::path& job, const fs::path& output, const std::string& seconds) {
    return test::runProcess(VANTREL_RENDER, {"soak", package.string(), job.string(), output.string(), seconds});
}

// Checks the shape shared by failed commands, then returns the parsed error. It uses EXPECT
// because ASSERT cannot be used in a function that returns a value.
Json errorOf(const test::ProcessResult& result) {
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    // The first line feed being the last character means that the error is a single, finished
    // line.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    return parse(result.err);
}

// Writing each parsed line again must give the same text, which proves that the file is canonical
// line by line. An empty file gives an empty list.
std::vector<Json> sampleLines(const fs::path& file) {
    std::vector<Json> samples;
    std::istringstream lines(read(file));
    for (std::string line; std::getline(lines, line);) {
        const Json sample = parse(line);
        EXPECT_EQ(jcs(sample), line);
        samples.push_back(sample);
    }
    return samples;
}

class SoakCommand : public ::testing::Test {
protected:
    void SetUp() override { test::writeFile(job, jcs(tinyJob())); }
    test::TempDir dir;
    // Built from `dir`, so it must be declared after it.
    fs::path job = dir / "job.json";
};

TEST_F(SoakCommand, DurationIsCheckedBeforeOutputIsLookedAt) {
    struct Case {
        std::string seconds;
        std::string code;
    };
    // Two kinds of refusal: values that read as numbers but lie outside the range, "nan" and "inf"
    // among them, and text that gives no usable number. "1e999" belongs to the second kind, being
    // beyond what a double can hold.
    const std::vector<Case> cases = {
        {"0", "SCHEMA_INVALID"},   {"-1", "SCHEMA_INVALID"},  {"86400.5", "SCHEMA_INVALID"},
        {"nan", "SCHEMA_INVALID"}, {"inf", "SCHEMA_INVALID"}, {"abc", "INTERNAL_ERROR"},
        {"", "INTERNAL_ERROR"},    {"1e999", "INTERNAL_ERROR"},
    };
    for (const Case& c : cases) {
        const auto result = soak(job, dir / "out", c.seconds);
        const Json error = errorOf(result);
        EXPECT_EQ(error.at("code"), c.code) << c.seconds;
        if (c.code == "SCHEMA_INVALID") {
            EXPECT_EQ(error.at("message"), "Soak duration must be in (0,86400]");
        }
        // A refused duration must leave no directory behind. This also keeps the path new for the
        // next case.
        EXPECT_FALSE(fs::exists(dir / "out")) << c.seconds;
    }
    // 86400 and a number with trailing text pass the check: the busy output is what stops them.
    test::writeFile(dir / "busy", "x");
    for (const std::string seconds : {"86400", "  2.5 seconds"})
        EXPECT_EQ(errorOf(soak(job, dir / "busy", seconds)).at("code"), "OUTPUT_BUSY") << seconds;
}

TEST_F(SoakCommand, OutputMustBeNewOrAnEmptyDirectory) {
    test::writeFile(dir / "file", "keep");
    test::writeFile(dir / "full" / "other.txt", "keep");
    // Neither a regular file nor a directory with something in it is accepted, and the checks
    // after the loop make sure that both were left as they were.
    for (const fs::path& output : {dir / "file", dir / "full"}) {
        const Json error = errorOf(soak(job, output, "1"));
        EXPECT_EQ(error.at("code"), "OUTPUT_BUSY");
        EXPECT_EQ(error.at("message"), "Soak output must be a new empty directory");
    }
    EXPECT_EQ(read(dir / "file"), "keep");
    EXPECT_EQ(test::sortedNames(dir / "full"), std::vector<std::string>{"other.txt"});

    // A missing job file is the load error, after OUTPUT (and its parents) exist.
    const Json error = errorOf(soak(dir / "missing.json", dir / "a" / "b", "1"));
    EXPECT_EQ(error.at("code"), "IO_ERROR");
    // The directory stays behind after the load error, but empty, so the same path still meets the
    // rule for a new run.
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    EXPECT_TRUE(fs::is_empty(dir / "a" / "b"));
}

TEST_F(SoakCommand, ShortRunCompletesWithoutPassing) {
    const fs::path output = dir / "empty";
    fs::create_directory(output);
    const auto result = soak(job, output, "2");
    // Exit code 1 with nothing on standard error is how a soak that ran to its end without passing
    // differs from one that failed with an error.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(test::sortedNames(output), (std::vector<std::string>{"samples.ndjson", "summary.json"}));

    const std::vector<Json> samples = sampleLines(output / "samples.ndjson");
    ASSERT_FALSE(samples.empty());
    double previous = 0;
    std::uint64_t peak = 0;
    // Cycles count from 1 without gaps, and time must grow strictly; starting from 0, the first
    // sample's time must be positive as well.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].at("cycle"), i + 1);
        EXPECT_GT(samples[i].at("seconds").get<double>(), previous);
        previous = samples[i].at("seconds");
        EXPECT_GT(samples[i].at("residentBytes").get<std::uint64_t>(), 0u);
        peak = std::max(peak, samples[i].at("residentBytes").get<std::uint64_t>());
    }
    // The last cycle ends at or after the target, so the soak does not stop short of the requested
    // two seconds.
    EXPECT_GE(previous, 2.0);

    // Standard output holds the summary of every hundredth cycle, nothing else.
    std::istringstream printed(result.out);
    // Line n must report n * 100 cycles. With 250 samples the lines say 100 and 200, and 250 / 100
    // = 2 matches their number.
    std::uint64_t hundreds = 0;
    for (std::string line; std::getline(printed, line);) {
        const Json summary = parse(line);
        EXPECT_EQ(jcs(summary), line);
        EXPECT_EQ(summary.at("cycles"), ++hundreds * 100);
    }
    EXPECT_EQ(hundreds, samples.size() / 100);
    EXPECT_TRUE(result.out.empty() || result.out.back() == '\n');

    const std::string text = read(output / "summary.json");
    const Json summary = parse(text);
    EXPECT_EQ(jcs(summary), text) << "canonical, no final newline";
    EXPECT_EQ(summary.at("cycles"), samples.size());
    // The summary repeats the last sample's values exactly instead of measuring again, so the two
    // files can be compared for equality.
    EXPECT_EQ(summary.at("elapsedSeconds"), samples.back().at("seconds"));
    EXPECT_EQ(summary.at("residentBytes"), samples.back().at("residentBytes"));
    EXPECT_EQ(summary.at("peakResidentBytes"), peak);
    EXPECT_EQ(summary.at("targetSeconds"), 2.0);
    EXPECT_EQ(summary.at("complete"), true);
    // The full duration was reached, but the warm-up was not, so there is no baseline: it is null,
    // while growth and slope are reported as zero.
    EXPECT_EQ(summary.at("passed"), false);
    EXPECT_EQ(summary.at("warmupComplete"), false);
    EXPECT_TRUE(summary.at("steadyBaselineBytes").is_null());
    EXPECT_EQ(summary.at("steadyGrowthBytes"), 0);
    EXPECT_EQ(summary.at("slopeBytesPerMinute"), 0.0);
}

TEST_F(SoakCommand, LayerJobSoaksUnderItsCycleIds) {
    Json layerJob = tinyJob();
    layerJob["integration"] = test::layerIntegration(layerJob.at("jobId"));
    layerJob["output"]["format"] = "rgba32fSequence";
    layerJob["output"]["background"] = "transparent";
    layerJob["output"]["bitDepth"] = 32;
    test::writeFile(job, jcs(layerJob));
    // Every cycle's render passes the job rules under its own id ("soak-0",
    // "soak-1", ...): a failing one would end the test with its error.
    const auto result = soak(job, dir / "out", "1");
    // Same outcome as a short plain soak: 1 for not passing, and the empty error text is what
    // shows that no cycle failed.
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_GE(sampleLines(dir / "out" / "samples.ndjson").size(), 1u);
}

TEST_F(SoakCommand, FailingRenderKeepsWhatFinishedCyclesWrote) {
    Json wrong = tinyJob();
    // Still 64 characters long, so the job gets as far as the comparison with the scene's hash and
    // fails there.
    wrong["sceneHash"] = std::string(64, '0');
    test::writeFile(job, jcs(wrong));
    const Json error = errorOf(soak(job, dir / "out", "1"));
    EXPECT_EQ(error.at("code"), "SOURCE_HASH_MISMATCH");
    // The samples file exists before the first cycle has finished, hence empty here; the summary
    // is absent after a failed render.
    EXPECT_EQ(read(dir / "out" / "samples.ndjson"), "");
    EXPECT_FALSE(fs::exists(dir / "out" / "summary.json"));
}

TEST_F(SoakCommand, PathsThatAreNotUtf8AreReportedReadably) {
    const std::string output = (dir.path() / "bad\xff").string();
    // The bytes 0xff and 0xfe never occur in UTF-8. The error is JSON and has to be valid text, so
    // the message must show U+FFFD, the bytes EF BF BD, in place of such a byte.
    const Json error = errorOf(soak(dir / "missing\xfe.json", output, "1"));
    EXPECT_NE(error.at("message").get<std::string>().find("\xef\xbf\xbd"), std::string::npos);
}

}  // namespace
}  // namespace vr

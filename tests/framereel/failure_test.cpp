/*
 * Runs the framereel program on directories of generated PNG frames and checks its exit code, its
 * messages and the file it leaves. Each test writes frames numbered from 1 into a temporary
 * directory, runs the program, then expects either one error line with exit code 1 or a video with
 * the right number of frames. A failed run must leave no video of its own and must not change what
 * already stood at the output path.
 */
#include "framereel/png_writer.h"
#include "framereel/probe.h"
#include "framereel/run_framereel.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace framereel::test {
namespace {

Rgba teal(int, int) {
    return {20, 160, 150, 255};
}

// A file that cannot be opened gives an empty string, not an error.
std::string readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Compares the whole of both streams, so an additional line printed by a library fails the test
// too.
void expectFailureLine(const vr::test::ProcessResult& result, const std::string& line) {
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, line);
}

TEST(FramereelFailure, UnusableFrameStopsWithItsNumber) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> spoil;  // frame003.png
    };
    // Each case spoils one frame out of five. The one cut to 60 bytes keeps the 8-byte signature
    // and the 25-byte IHDR chunk, so its size can still be read and the fault shows only after the
    // header.
    const std::vector<Case> cases = {
        {"missing", [](const auto& frame) { std::filesystem::remove(frame); }},
        {"wider", [](const auto& frame) { writePng(frame, 66, 48, teal); }},
        {"taller", [](const auto& frame) { writePng(frame, 64, 50, teal); }},
        {"not a PNG", [](const auto& frame) { vr::test::writeFile(frame, "GIF89a"); }},
        {"cut short", [](const auto& frame) { vr::test::writeFile(frame, readBytes(frame).substr(0, 60)); }},
        {"damaged pixel data",
         [](const auto& frame) {
             std::string bytes = readBytes(frame);
             // find() gives the start of the chunk type; 10 bytes on is past its four letters and
             // inside the compressed data. XOR with a nonzero value is certain to change the byte.
             bytes[bytes.find("IDAT") + 10] ^= 0x55;  // the chunk's checksum no longer matches
             vr::test::writeFile(frame, bytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vr::test::TempDir dir;
        for (int k = 1; k <= 5; ++k) writePng(dir / frameName(k), 64, 48, teal);
        c.spoil(dir / frameName(3));
        const auto output = dir / "out.mp4";
        expectFailureLine(runFramereel(framereelArgs(dir.path(), output, 64, 48, 25, 5)), "Could not decode PNG frame 3.\n");
        EXPECT_FALSE(std::filesystem::exists(output)) << "the cancelled video is removed";
    }
}

TEST(FramereelFailure, ReadsOnlyTheFramesCounted) {
    vr::test::TempDir dir;
    for (int k = 1; k <= 3; ++k) writePng(dir / frameName(k), 64, 48, teal);
    // Has a size that would stop the run if the frame were read, so success shows that the count
    // of 3 is respected.
    writePng(dir / frameName(4), 32, 32, teal);
    const auto output = dir / "out.mp4";
    auto result = runFramereel(framereelArgs(dir.path(), output, 64, 48, 25, 3));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(probe(output)["nb_read_frames"], "3");
}

TEST(FramereelFailure, FrameNumbersGrowPastThreeDigits) {
    vr::test::TempDir dir;
    writePng(dir / "source.png", 32, 32, teal);
    // Hard links give one PNG a thousand names, so it is encoded only once.
    for (int k = 1; k <= 1000; ++k) std::filesystem::create_hard_link(dir / "source.png", dir / frameName(k));
    // Confirms the premise of the test: after frame999 the number widens to four digits.
    EXPECT_TRUE(std::filesystem::exists(dir / "frame1000.png"));
    const auto output = dir / "out.mp4";
    auto result = runFramereel(framereelArgs(dir.path(), output, 32, 32, 30, 1000));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(probe(output)["nb_read_frames"], "1000");
}

// A write past the file-size limit fails like any write error instead of
// killing the program with SIGXFSZ: one line, and the unfinished file goes.
TEST(FramereelFailure, AFileSizeLimitStopsTheVideoAndRemovesIt) {
    vr::test::TempDir dir;
    // Noise compresses badly, which pushes the video over the limit. It is hashed from the
    // coordinates alone, so each run gets the same frames; the unsigned arithmetic wraps without
    // undefined behaviour.
    auto noise = [](int x, int y) {
        const std::uint32_t h = (static_cast<std::uint32_t>(x) * 73856093u) ^ (static_cast<std::uint32_t>(y) * 19349663u);
        return Rgba{static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h >> 16), 255};
    };
    for (int k = 1; k <= 10; ++k) writePng(dir / frameName(k), 256, 256, noise);
    const auto output = dir / "out.mp4";
    vr::test::ProcessLimits limits;
    limits.fileSizeBytes = 4096;  // far below ten frames of noise
    // Calls runProcess directly to pass the limits. The frames are already written by then, so
    // only the program is affected.
    const auto result = vr::test::runProcess(FRAMEREEL, framereelArgs(dir.path(), output, 256, 256, 25, 10), {}, limits);
    expectFailureLine(result, "The file \u201cout.mp4\u201d could not be written: File too large.\n");
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(FramereelFailure, OutputPathThatCannotBeCreated) {
    struct Case {
        std::string name;
        std::string output;  // in the test directory
        std::function<void(const std::filesystem::path&)> prepare;
        std::string err;
    };
    const std::string exists = "The file \u201cout.mp4\u201d already exists.\n";
    // In the dangling link case std::filesystem::exists would follow the link and report nothing
    // there, yet the program must treat the name as taken and not write through it to
    // elsewhere.mp4.
    const std::vector<Case> cases = {
        {"existing file", "out.mp4", [](const auto& out) { vr::test::writeFile(out, "keep me"); }, exists},
        {"existing directory", "out.mp4", [](const auto& out) { std::filesystem::create_directory(out); }, exists},
        {"dangling link", "out.mp4",
         [](const auto& out) { std::filesystem::create_symlink(out.parent_path() / "elsewhere.mp4", out); }, exists},
        {"missing directory", "missing/out.mp4", [](const auto&) {},
         "The file \u201cout.mp4\u201d could not be created: No such file or directory.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vr::test::TempDir dir;
        writePng(dir / frameName(1), 64, 48, teal);
        const auto output = dir / c.output;
        c.prepare(output);
        expectFailureLine(runFramereel(framereelArgs(dir.path(), output, 64, 48, 25, 1)), c.err);
        // True only for the existing file case, whose content must survive the refused run.
        if (std::filesystem::is_regular_file(output)) {
            EXPECT_EQ(readBytes(output), "keep me");
        }
        // A video would appear here if the link had been followed.
        EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.mp4"));
    }
}

}  // namespace
}  // namespace framereel::test

/*
 * Inspects finished videos for the tests. Most functions run ffprobe or ffmpeg through run and
 * turn the captured text or raw pixels into values; readContainerColour reads the file's bytes
 * itself. Having the stream's and the container's colour tags read separately lets a test tell
 * which of them is wrong.
 */
#include "framereel/probe.h"

#include "support/process.h"
#include "support/temp_dir.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace framereel::test {
namespace {

// Throws on a nonzero exit code, so callers never parse the output of a failed tool.
std::string run(const std::string& program, const std::vector<std::string>& args) {
    auto result = vr::test::runProcess(program, args);
    if (result.exitCode != 0) throw std::runtime_error(program + " failed: " + result.err);
    return result.out;
}

// Splits at the first '=', so a value may contain more of them. Lines without one are skipped, and
// a repeated key keeps its last value.
std::map<std::string, std::string> keyValues(const std::string& text) {
    std::map<std::string, std::string> entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) entries[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return entries;
}

}  // namespace

std::map<std::string, std::string> probe(const std::filesystem::path& video) {
    return keyValues(run(FFPROBE, {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                   "stream=codec_name,width,height,pix_fmt,nb_read_frames,color_range,color_space,"
                                   "color_transfer,color_primaries:format=format_name,duration",
                                   "-of", "default=noprint_wrappers=1", video.string()}));
}

std::vector<double> presentationTimes(const std::filesystem::path& video) {
    std::istringstream lines(run(FFPROBE, {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time",
                                           "-of", "default=noprint_wrappers=1", video.string()}));
    const std::string key = "pts_time=";
    std::vector<double> times;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(key)) times.push_back(std::stod(line.substr(key.size())));
    return times;
}

std::map<std::string, std::string> probeStreamColour(const std::filesystem::path& video) {
    vr::test::TempDir scratch;
    const auto annexB = scratch / "stream.h264";
    // Copies the stream without re-encoding it, so its own colour tags are what ffprobe reads
    // next. The scratch directory has to outlive that second run.
    run(FFMPEG, {"-v", "error", "-i", video.string(), "-c:v", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264",
                 annexB.string()});
    return keyValues(run(FFPROBE, {"-v", "error", "-show_entries", "stream=color_range,color_space,color_transfer,color_primaries",
                                   "-of", "default=noprint_wrappers=1", annexB.string()}));
}

std::size_t DecodedVideo::frameCount() const {
    return rgb.size() / (static_cast<std::size_t>(width) * height * 3);
}

Rgba DecodedVideo::at(std::size_t frame, int x, int y) const {
    // Three bytes per pixel, rows and frames without padding. In a 64x48 video, pixel (2, 0) of
    // frame 1 starts at ((1 * 48 + 0) * 64 + 2) * 3 = 9222. The at() calls throw for a position
    // past the end.
    const std::size_t offset = ((frame * height + y) * width + x) * 3;
    return {rgb.at(offset), rgb.at(offset + 1), rgb.at(offset + 2), 255};
}

DecodedVideo decodeVideo(const std::filesystem::path& video, int width, int height) {
    // The final "-" sends the pixels to standard output. Raw video carries no dimensions, so width
    // and height must be the video's real ones.
    const std::string raw = run(FFMPEG, {"-v", "error", "-i", video.string(), "-vf",
                                         "scale=in_color_matrix=bt709:in_range=tv", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    return {width, height, std::vector<std::uint8_t>(raw.begin(), raw.end())};
}

ContainerColour readContainerColour(const std::filesystem::path& video) {
    std::ifstream file(video, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto box = bytes.find("colrnclx");
    // The fields end 15 bytes after the match: 8 for the two names, three 16-bit values and one
    // flag byte. A missing or cut box gives -1 in every field.
    if (box == std::string::npos || box + 15 > bytes.size()) return {};
    auto u16 = [&](std::size_t at) {
        // Big-endian. The casts keep bytes above 127 from turning negative where char is signed.
        return static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]);
    };
    const std::size_t values = box + 8;
    // The full-range flag is the top bit of its byte, so 0x80 gives 1.
    return {u16(values), u16(values + 2), u16(values + 4), static_cast<unsigned char>(bytes[values + 6]) >> 7};
}

}  // namespace framereel::test

#pragma once

#include "framereel/png_writer.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace framereel::test {

// ffprobe's key=value entries for the video stream and the container,
// frames counted by decoding.
std::map<std::string, std::string> probe(const std::filesystem::path& video);

// The presentation time of every decoded frame, in seconds, in display order.
std::vector<double> presentationTimes(const std::filesystem::path& video);

// The colour tags of the H.264 stream alone, read from its raw Annex B form so
// that nothing comes from the container.
std::map<std::string, std::string> probeStreamColour(const std::filesystem::path& video);

// Every frame decoded to 8-bit RGB (BT.709, video range in), frame after frame.
struct DecodedVideo {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    std::size_t frameCount() const;
    Rgba at(std::size_t frame, int x, int y) const;
};
DecodedVideo decodeVideo(const std::filesystem::path& video, int width, int height);

// The container's 'colr' box of type 'nclx': primaries, transfer, matrix, full range.
struct ContainerColour {
    int primaries = -1, transfer = -1, matrix = -1, fullRange = -1;
};
ContainerColour readContainerColour(const std::filesystem::path& video);

}  // namespace framereel::test

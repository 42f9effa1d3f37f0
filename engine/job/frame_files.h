#pragma once

#include "engine/render/render.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vr {

// "frame_%06d.rgba32f": the float file of output frame `outputIndex`.
std::string floatFrameName(int outputIndex);

// The PNG twin of a frame file: everything from the first "." becomes ".png".
std::string pngTwinName(const std::string& frameName);

// The film as the float file holds it: four little-endian floats a pixel,
// rows from the top, no header. A view of the film itself, valid while it is.
std::string_view floatFrameBytes(const Film& film);

// Writes a frame file through `atomicWrite` unless `path` already is a
// regular file holding exactly `bytes`: a resumed or re-rendered frame that
// comes out the same leaves its file, inode and time stamp alone.
void writeFrameFile(const std::filesystem::path& path, std::string_view bytes);

// Fills `film` from the float file a "CompletedFrame" record names, when the
// file still matches the record and holds width x height pixels; false when
// it does not (the frame is then rendered again).
bool reloadFrame(const std::filesystem::path& output, const nlohmann::json& record, int width, int height,
                 Film& film);

// The "CompletedFrame" record of a frame file with these bytes.
nlohmann::json frameRecord(int outputIndex, std::int64_t sourceFrame, int width, int height,
                           const std::string& path, std::string_view bytes, const std::string& format);

}  // namespace vr

/*
 * Names, writes, reloads and describes the files of a frame. The film's memory serves directly as
 * the content of the float file, so writing needs no conversion and reloading is a plain copy.
 * Writing compares with the file on disk first, and reloading trusts a file only after it is
 * checked against its record.
 */
#include "engine/job/frame_files.h"

#include "core/canonical.h"
#include "core/error.h"
#include "core/input_file.h"
#include "core/json_io.h"
#include "core/package_path.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace vr {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Both asserts guard the direct use of film memory as file bytes.
static_assert(std::endian::native == std::endian::little, "frame files are little-endian float images");
static_assert(sizeof(Rgba) == 16, "a film pixel is four packed floats");

std::string floatFrameName(int outputIndex) {
    char name[32];
    // Index 7 gives "frame_000007.rgba32f". Indexes above 999999 simply get longer, and even the
    // longest int fits the 32 characters.
    std::snprintf(name, sizeof name, "frame_%06d.rgba32f", outputIndex);
    return name;
}

std::string pngTwinName(const std::string& frameName) {
    return frameName.substr(0, frameName.find('.')) + ".png";
}

std::string_view floatFrameBytes(const Film& film) {
    return {reinterpret_cast<const char*>(film.data()), film.size() * sizeof(Rgba)};
}

namespace {

// Whether `path` is a regular file (not a link) whose content is `bytes`.
bool holdsExactly(const fs::path& path, std::string_view bytes) {
    struct stat status {};
    // lstat does not follow links, so a link counts as different even when its target holds the
    // same bytes.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    // Comparing sizes first spares reading a file that cannot match.
    if (static_cast<std::uint64_t>(status.st_size) != bytes.size()) return false;
    try {
        InputFile file(path);
        return file.size() == bytes.size() && file.readAll() == bytes;
    } catch (const Error&) {
        // A file that cannot be read counts as different, so it is written anew.
        return false;
    }
}

}  // namespace

void writeFrameFile(const fs::path& path, std::string_view bytes) {
    if (!holdsExactly(path, bytes)) atomicWrite(path, {bytes});
}

bool reloadFrame(const fs::path& output, const Json& record, int width, int height, Film& film) {
    Bytes bytes;
    try {
        bytes = verifyAsset(output, record);
    } catch (const Error&) {
        return false;  // missing, changed or unsafe since the checkpoint was accepted
    }
    // Widened before multiplying, so large dimensions do not overflow int.
    const std::uint64_t expected = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 16;
    // The film must already have its full size; on a mismatch it is left untouched.
    if (bytes.size() != expected || film.size() * sizeof(Rgba) != expected) return false;
    std::memcpy(film.data(), bytes.data(), bytes.size());
    return true;
}

Json frameRecord(int outputIndex, std::int64_t sourceFrame, int width, int height, const std::string& path,
                 std::string_view bytes, const std::string& format) {
    return {{"outputIndex", outputIndex}, {"sourceFrame", sourceFrame}, {"width", width},
            {"height", height},           {"path", path},               {"byteLength", bytes.size()},
            {"sha256", sha(bytes)},       {"format", format}};
}

}  // namespace vr

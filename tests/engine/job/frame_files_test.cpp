/*
 * Checks how frame files are named, encoded, written and reloaded, using small films in temporary
 * directories. Writing is judged by file identity as well as contents: unchanged bytes must leave
 * the file untouched, while changed bytes, links and missing files lead to a new regular file.
 * Reloading compares a file with the record made when it was written, and fills the caller's film
 * only if the two still agree.
 */
#include "engine/job/frame_files.h"

#include "core/canonical.h"
#include "core/json_io.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A replacement by rename normally shows as another inode and a rewrite in place as another
// modification time, so the two together reveal either kind of write.
struct FileIdentity {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const FileIdentity& o) const {
        return inode == o.inode && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileIdentity identity(const fs::path& path) {
    struct stat status {};
    // lstat describes a link itself and not the file it points to.
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return {status.st_ino, status.st_mtim};
}

TEST(FrameFiles, NamesFollowTheOutputIndex) {
    EXPECT_EQ(floatFrameName(0), "frame_000000.rgba32f");
    EXPECT_EQ(floatFrameName(12), "frame_000012.rgba32f");
    // Six digits are a minimum width, so a larger index is written in full and not cut.
    EXPECT_EQ(floatFrameName(1234567), "frame_1234567.rgba32f");
    EXPECT_EQ(pngTwinName("frame_000003.rgba32f"), "frame_000003.png");
}

TEST(FrameFiles, FloatBytesAreLittleEndianPixelsWithoutHeader) {
    const Film film = {Rgba(1.0f, 0.5f, 0.25f, 1.0f), Rgba(0.0f)};
    const std::string bytes(floatFrameBytes(film));
    // Two pixels of four 4-byte floats give 32 bytes.
    ASSERT_EQ(bytes.size(), 32u);
    // The length is passed explicitly because the literal starts with zero bytes, which would
    // otherwise end the string at once.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x00\x80\x3f", 4));  // 1.0f
    EXPECT_EQ(bytes.substr(4, 4), std::string("\x00\x00\x00\x3f", 4));  // 0.5f
}

TEST(FrameFiles, SameBytesLeaveTheFileAlone) {
    test::TempDir dir;
    const fs::path file = dir / "frame_000000.png";
    writeFrameFile(file, "same bytes");
    const FileIdentity before = identity(file);
    writeFrameFile(file, "same bytes");
    EXPECT_EQ(identity(file), before);
    EXPECT_EQ(read(file), "same bytes");

    writeFrameFile(file, "same bytez");  // same size, other bytes
    EXPECT_FALSE(identity(file) == before);
    EXPECT_EQ(read(file), "same bytez");
}

TEST(FrameFiles, LinksAndMissingFilesAreReplaced) {
    test::TempDir dir;
    test::TempDir outside;
    const fs::path target = outside / "victim";
    test::writeFile(target, "new bytes");  // the link already shows the new bytes
    const fs::path file = dir / "frame_000000.rgba32f";
    fs::create_symlink(target, file);
    writeFrameFile(file, "new bytes");
    // Comparing contents through the link would find nothing to do, so the link itself has to be
    // noticed and replaced.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_EQ(read(file), "new bytes");
    EXPECT_EQ(read(target), "new bytes");

    const fs::path missing = dir / "sub" / "frame_000001.rgba32f";
    // The directory "sub" does not exist yet and must be created by the write.
    writeFrameFile(missing, "abc");
    EXPECT_EQ(read(missing), "abc");
}

TEST(FrameFiles, ReloadTrustsOnlyAFileThatStillMatchesItsRecord) {
    test::TempDir dir;
    const Film film = {Rgba(0.1f, 0.2f, 0.3f, 0.4f), Rgba(0.5f, 0.6f, 0.7f, 0.8f)};
    const std::string bytes(floatFrameBytes(film));
    test::writeFile(dir / "frame_000000.rgba32f", bytes);
    const Json record = frameRecord(0, 5, 2, 1, "frame_000000.rgba32f", bytes, "rgba32f");
    EXPECT_EQ(record.at("sourceFrame"), 5);
    EXPECT_EQ(record.at("byteLength"), 32);
    EXPECT_EQ(record.at("sha256"), sha(bytes));

    Film reloaded(2, Rgba(0.0f));
    ASSERT_TRUE(reloadFrame(dir.path(), record, 2, 1, reloaded));
    EXPECT_EQ(reloaded, film);

    // Shared by the three failing reloads below: shorter file, changed byte, no file. None of them
    // may leave partial pixels in it, as the last check shows.
    Film untouched(2, Rgba(0.0f));
    test::writeFile(dir / "frame_000000.rgba32f", bytes.substr(0, 16));  // shorter since the checkpoint
    EXPECT_FALSE(reloadFrame(dir.path(), record, 2, 1, untouched));
    std::string changed = bytes;
    changed[3] ^= 1;
    test::writeFile(dir / "frame_000000.rgba32f", changed);
    EXPECT_FALSE(reloadFrame(dir.path(), record, 2, 1, untouched));
    fs::remove(dir / "frame_000000.rgba32f");
    EXPECT_FALSE(reloadFrame(dir.path(), record, 2, 1, untouched));
    EXPECT_EQ(untouched, Film(2, Rgba(0.0f)));
}

}  // namespace
}  // namespace vr

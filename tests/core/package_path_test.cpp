/*
 * Tests how a package-relative path becomes a file and how that file is checked against its
 * reference. resolve first judges the path as text, then walks it below the root and refuses
 * symbolic links; verifyAsset resolves the path, reads the file and compares its length and
 * SHA-256 before returning the bytes. The two error codes keep apart a bad path, PACKAGE_INVALID,
 * and bad content, SOURCE_HASH_MISMATCH.
 */
#include "core/canonical.h"
#include "core/package_path.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

namespace fs = std::filesystem;
using test::expectError;
using Json = nlohmann::json;

TEST(Resolve, FileUnderTheRootBecomesAnAbsolutePath) {
    test::TempDir dir;
    test::writeFile(dir / "a" / "b.glb", "x");
    fs::path resolved = resolve(dir.path(), "a/b.glb");
    EXPECT_TRUE(resolved.is_absolute());
    EXPECT_EQ(resolved, fs::canonical(dir / "a" / "b.glb"));
    EXPECT_EQ(resolve(dir.path(), "a//b.glb"), resolved);
    // A lone "." means the root itself and is accepted, although "./a" and "a/./b" are refused
    // below.
    EXPECT_EQ(resolve(dir.path(), "."), fs::weakly_canonical(dir.path()));
}

// The root does not exist, so the refusal has to come from the text of the path alone. Drive
// prefixes and backslashes are refused on every platform, and so is a NUL, which would cut the
// name short in a system call.
TEST(Resolve, UnsafePathsAreRefusedBeforeTheFileSystemIsAsked) {
    for (const std::string& path : std::vector<std::string>{"/etc/passwd", "C:x", "a\\b", "./a", "a/./b", "a/../b", "", "..", "a/..",
                             std::string("a\0b", 3)})
        expectError([&] { resolve("/nonexistent-root", path); }, "PACKAGE_INVALID", "Unsafe path");
}

// The links point inside the package and are still refused; what counts is the link, not where it
// leads.
TEST(Resolve, SymbolicLinksBelowTheRootAreForbidden) {
    test::TempDir dir;
    fs::create_directories(dir / "pkg" / "real");
    test::writeFile(dir / "pkg" / "real" / "x", "x");
    fs::create_directory_symlink(dir / "pkg" / "real", dir / "pkg" / "link");
    expectError([&] { resolve(dir / "pkg", "link/x"); }, "PACKAGE_INVALID", "Symlink resource is forbidden");
    // The link is met before the "..".
    expectError([&] { resolve(dir / "pkg", "link/../x"); }, "PACKAGE_INVALID", "Symlink resource is forbidden");
    // The last component is checked as well, not just the directories on the way.
    fs::create_symlink(dir / "pkg" / "real" / "x", dir / "pkg" / "file-link");
    expectError([&] { resolve(dir / "pkg", "file-link"); }, "PACKAGE_INVALID", "Symlink resource is forbidden");
}

// The ban covers only what lies below the root, and the result names the real directory, not the
// link.
TEST(Resolve, LinkInTheRootItselfIsAccepted) {
    test::TempDir dir;
    test::writeFile(dir / "real" / "x", "x");
    fs::create_directory_symlink(dir / "real", dir / "root-link");
    EXPECT_EQ(resolve(dir / "root-link", "x"), fs::canonical(dir / "real" / "x"));
}

// resolve does not require the file to exist; its absence shows only when verifyAsset opens it.
TEST(Resolve, MissingFileResolvesThenFailsVerification) {
    test::TempDir dir;
    EXPECT_EQ(resolve(dir.path(), "missing.glb"), fs::weakly_canonical(dir.path()) / "missing.glb");
    Json asset = {{"path", "missing.glb"}, {"byteLength", 1}, {"sha256", sha("x")}};
    expectError([&] { verifyAsset(dir.path(), asset); }, "IO_ERROR", "Cannot open missing.glb");
}

TEST(VerifyAsset, ReturnsTheCheckedBytes) {
    test::TempDir dir;
    test::writeFile(dir / "tex" / "a.png", "png-bytes");
    Json asset = {{"id", "a"}, {"path", "tex/a.png"}, {"byteLength", 9}, {"sha256", sha("png-bytes")}};
    EXPECT_EQ(verifyAsset(dir.path(), asset), "png-bytes");
}

TEST(VerifyAsset, LargeFilesAreCheckedAcrossAllTheirChunks) {
    test::TempDir dir;
    std::string bytes((std::size_t{4} << 20) + 3, 'x');
    // A single different byte makes order matter, since misplaced chunks of nothing but 'x' would
    // hash the same.
    bytes[bytes.size() / 3] = 'y';
    test::writeFile(dir / "big.bin", bytes);
    Json asset = {{"path", "big.bin"}, {"byteLength", bytes.size()}, {"sha256", sha(bytes)}};
    EXPECT_EQ(verifyAsset(dir.path(), asset), bytes);
    // A change in the last chunk alone is a mismatch.
    bytes.back() = 'z';
    // The length stays the same, so only the digest can reveal the change.
    test::writeFile(dir / "big.bin", bytes);
    expectError([&] { verifyAsset(dir.path(), asset); }, "SOURCE_HASH_MISMATCH", "Resource bytes do not match");
}

TEST(VerifyAsset, SizeOrDigestMismatchFails) {
    test::TempDir dir;
    test::writeFile(dir / "a.bin", "abcd");
    const std::string digest = sha("abcd");
    std::string upper = digest;
    // toupper is undefined for negative values, hence the cast to unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Lengths one below and one above the real 4 both fail. The digest must match in lowercase,
    // and a digest that is not a string counts as a mismatch, not as a type error.
    const Json mismatches[] = {
        {{"path", "a.bin"}, {"byteLength", 3}, {"sha256", digest}},
        {{"path", "a.bin"}, {"byteLength", 5}, {"sha256", digest}},
        {{"path", "a.bin"}, {"byteLength", 4}, {"sha256", sha("abce")}},
        {{"path", "a.bin"}, {"byteLength", 4}, {"sha256", upper}},
        {{"path", "a.bin"}, {"byteLength", 4}, {"sha256", Json::array({digest})}},
    };
    for (const auto& asset : mismatches)
        expectError([&] { verifyAsset(dir.path(), asset); }, "SOURCE_HASH_MISMATCH", "Resource bytes do not match");
}

// A missing path or one that is not a string surfaces as the library's own exception, not as
// Error. The root does not exist, so reaching the file system first would give a different
// failure.
TEST(VerifyAsset, MalformedReferenceFailsBeforeAnyFileIsTouched) {
    EXPECT_THROW(verifyAsset("/nonexistent", Json({{"byteLength", 1}, {"sha256", "x"}})), nlohmann::json::exception);
    EXPECT_THROW(verifyAsset("/nonexistent", Json({{"path", 7}, {"byteLength", 1}, {"sha256", "x"}})),
                 nlohmann::json::exception);
}

}  // namespace
}  // namespace vr

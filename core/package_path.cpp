/*
 * Turns a package-relative name into a canonical path under the root, then loads and checks the
 * file there. Names are tested as text first, then component by component on disk, and once more
 * after canonicalisation. Asset loading goes through the same path checks before it opens
 * anything.
 */
#include "core/package_path.h"

#include "core/canonical.h"
#include "core/error.h"
#include "core/input_file.h"

namespace vr {
namespace fs = std::filesystem;

fs::path resolve(const fs::path& root, const std::string& relative) {
    auto unsafe = [] { return Error("PACKAGE_INVALID", "Unsafe path"); };
    if (relative.empty() || relative.front() == '/') throw unsafe();
    // The explicit length 3 keeps the NUL in the searched set.
    if (relative.find_first_of(std::string("\\:\0", 3)) != std::string::npos) throw unsafe();

    const fs::path base = fs::weakly_canonical(root);
    // Only a bare "." names the root; the loop refuses "a/./b".
    if (relative == ".") return base;

    fs::path walked = base;
    for (const fs::path& component : fs::path(relative)) {
        if (component == "." || component == "..") throw unsafe();
        walked /= component;
        // Must precede canonicalisation, which would replace links by their targets; a missing
        // component passes.
        if (fs::is_symlink(fs::symlink_status(walked)))
            throw Error("PACKAGE_INVALID", "Symlink resource is forbidden");
    }

    fs::path result = fs::weakly_canonical(base / relative);
    fs::path inside = result.lexically_relative(base);
    // With base /p, /p/a gives "a" but /q gives "../q".
    if (inside.empty() || inside == "." || *inside.begin() == "..")
        throw Error("PACKAGE_INVALID", "Path escapes root");
    return result;
}

Bytes verifyAsset(const fs::path& root, const nlohmann::json& asset) {
    fs::path file = resolve(root, asset.at("path").get<std::string>());
    InputFile input(file);
    const auto byteLength = asset.at("byteLength").get<std::uint64_t>();
    auto mismatch = [] { return Error("SOURCE_HASH_MISMATCH", "Resource bytes do not match"); };
    if (input.size() != byteLength) throw mismatch();
    Sha256 digest;
    std::optional<Bytes> bytes = input.readSized([&](std::string_view chunk) { digest.add(chunk); });
    // The file may have changed size since it was opened.
    if (!bytes) throw mismatch();
    // Compared as JSON, so a non-string digest is a mismatch, not a type error.
    if (asset.at("sha256") != nlohmann::json(digest.hex())) throw mismatch();
    return std::move(*bytes);
}

}  // namespace vr

/*
 * Checks how numbered checkpoint files named job.g<number>.json are found, ordered and named. For
 * each row of a table, a fresh directory is filled and then read by generations, which lists the
 * matching files from newest to oldest, and by nextGeneration, which gives the number after the
 * highest one. Separate tests cover the padding of new names and a directory that does not exist.
 */
#include "jobstate/generations.h"

#include "jobstate/checkpoint_store.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vr {
namespace {

namespace fs = std::filesystem;

// What a directory entry can be. A regular file, or a link that leads to one, counts as a
// generation; the other kinds are passed over even when the name matches.
enum class Kind { file, directory, fifo, linkToFile, linkToDevice, brokenLink };

struct Entry {
    std::string name;
    Kind kind = Kind::file;
};

void create(const fs::path& dir, const Entry& entry) {
    const fs::path path = dir / entry.name;
    switch (entry.kind) {
        case Kind::file: test::writeFile(path, "{}"); break;
        case Kind::directory: fs::create_directory(path); break;
        case Kind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        case Kind::linkToFile:
            // The target's name does not have the generation pattern, so the link is the one entry
            // that can be listed.
            test::writeFile(dir / "elsewhere", "{}");
            fs::create_symlink("elsewhere", path);
            break;
        case Kind::linkToDevice: fs::create_symlink("/dev/null", path); break;
        // Nothing creates the target, so following the link fails.
        case Kind::brokenLink: fs::create_symlink("missing", path); break;
    }
}

// One row: what to create, the expected walk and the expected next number.
struct Listing {
    const char* title;
    std::vector<Entry> entries;
    std::vector<std::string> newestFirst;
    std::optional<std::uint64_t> next;  // nullopt: "Generation exceeds SafeInt"
};

TEST(Generations, DirectoryContentsGiveTheWalkAndTheNextNumber) {
    // Order goes by numeric value, so 10 comes before 9 whatever the padding. For equal values the
    // greater name comes first: job.g5.json before job.g000000000005.json, as '5' sorts after '0'.
    // A number beyond 64 bits still heads the walk, but has no successor. The limit is 2^53 - 1:
    // after 9007199254740990 comes 9007199254740991, and after that nothing is accepted.
    const std::vector<Listing> listings = {
        {"empty", {}, {}, 0},
        {"padded", {{"job.g000000000000.json"}, {"job.g000000000007.json"}},
         {"job.g000000000007.json", "job.g000000000000.json"}, 8},
        {"unpadded", {{"job.g5.json"}}, {"job.g5.json"}, 6},
        {"numbers, not text",
         {{"job.g9.json"}, {"job.g000000000010.json"}, {"job.g8.json"}},
         {"job.g000000000010.json", "job.g9.json", "job.g8.json"}, 11},
        {"13 digits", {{"job.g999999999999.json"}, {"job.g1000000000000.json"}},
         {"job.g1000000000000.json", "job.g999999999999.json"}, 1000000000001},
        {"one number twice", {{"job.g000000000005.json"}, {"job.g5.json"}, {"job.g4.json"}},
         {"job.g5.json", "job.g000000000005.json", "job.g4.json"}, 6},
        {"20 digits, small", {{"job.g00000000000000000003.json"}, {"job.g2.json"}},
         {"job.g00000000000000000003.json", "job.g2.json"}, 4},
        {"20 digits, beyond 64 bits", {{"job.g99999999999999999999.json"}, {"job.g000000000001.json"}},
         {"job.g99999999999999999999.json", "job.g000000000001.json"}, std::nullopt},
        {"largest accepted", {{"job.g9007199254740990.json"}}, {"job.g9007199254740990.json"}, 9007199254740991},
        {"largest safe integer", {{"job.g9007199254740991.json"}}, {"job.g9007199254740991.json"}, std::nullopt},
        {"other names",
         {{"Job.g1.json"}, {"job.g.json"}, {"job.g1.json.corrupt"}, {"job.g1.json.tmp"}, {"job.gx1.json"},
          {"job.g1.jsonx"}, {"job.g-1.json"}, {"job.json"}},
         {}, 0},
        {"not regular files",
         {{"job.g1.json", Kind::directory}, {"job.g2.json", Kind::fifo}, {"job.g3.json", Kind::linkToDevice},
          {"job.g4.json", Kind::brokenLink}},
         {}, 0},
        {"a link to a regular file", {{"job.g6.json", Kind::linkToFile}}, {"job.g6.json"}, 7},
    };
    for (const Listing& listing : listings) {
        SCOPED_TRACE(listing.title);
        test::TempDir dir;
        for (const Entry& entry : listing.entries) create(dir.path(), entry);

        std::vector<std::string> walk;
        for (const fs::path& file : generations(dir.path())) {
            // The paths keep the directory as it was passed in, so callers can open them directly.
            EXPECT_EQ(file.parent_path(), dir.path());
            walk.push_back(file.filename().string());
        }
        EXPECT_EQ(walk, listing.newestFirst);
        // A number without a successor stops nextGeneration only; the walk compared above still
        // lists that file.
        if (listing.next) {
            EXPECT_EQ(nextGeneration(dir.path()), *listing.next);
        } else {
            test::expectError([&] { nextGeneration(dir.path()); }, "MANIFEST_UNRECOVERABLE",
                              "Generation exceeds SafeInt");
        }
    }
}

TEST(Generations, FileNamesHaveAtLeastTwelveDigits) {
    // Twelve digits is a minimum width, not a limit: 42 is padded with ten zeros, while
    // 1000000000000 keeps its thirteen digits.
    EXPECT_EQ(generationFileName(0), "job.g000000000000.json");
    EXPECT_EQ(generationFileName(42), "job.g000000000042.json");
    EXPECT_EQ(generationFileName(1000000000000), "job.g1000000000000.json");
    EXPECT_EQ(generationFileName(9007199254740991), "job.g9007199254740991.json");
}

TEST(Generations, ADirectoryThatCannotBeListedFails) {
    test::TempDir dir;
    // A missing directory is an error, unlike an empty one, which gives an empty walk and next
    // number 0.
    EXPECT_THROW(generations(dir / "absent"), fs::filesystem_error);
    EXPECT_THROW(nextGeneration(dir / "absent"), fs::filesystem_error);
}

}  // namespace
}  // namespace vr

// The five functions' argument checks, the parameter mapping and the
// file-replacement guarantees.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "images.h"
#include "ktx2_builder.h"
#include "support/temp_dir.h"
#include "texcodec_library.h"

namespace vr::test {
namespace {

// Calls the library's entry points and checks what a caller can rely on: which arguments are
// refused, how quality and compression settings are clamped, which header bytes come out, and what
// a failed write leaves on disk. Encoded files go into a TempDir and are read back as raw bytes,
// so comparisons cover the whole file. Tests that need a file-size limit run the encoder in a
// forked child, because the limit and the signal disposition belong to the whole process.
const TexcodecLibrary& lib() { return texcodec(); }

// The file name is fixed, so each call with the same directory replaces the previous file; the
// returned string is what keeps the earlier bytes for comparison. It has to use EXPECT, because
// the ASSERT macros return without a value and so do not compile in a function that returns one.
std::string encodeBytes(const TempDir& dir, const Image& image, int quality, int linear, int uastc, int zstd) {
    const std::string path = (dir / "t.ktx2").string();
    EXPECT_EQ(lib().encodeToFile(path.c_str(), image.pixels.data(), image.width, image.height, image.channels,
                                 quality, linear, uastc, zstd),
              TEXCODEC_SUCCESS);
    return readBytes(path);
}

TEST(TexcodecLibraryFile, ExportsExactlyTheFiveFunctions) {
    // Reads the dynamic symbol table of the built library with nm, so this test needs nm on the
    // PATH. Comparing sets reports an extra export as well as a missing one.
    FILE* pipe = popen("nm -D --defined-only '" TEXCODEC_LIBRARY "'", "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        char address[64], kind[8], name[400];
        // Each width is one less than its buffer, which leaves room for the terminating NUL. Lines
        // with fewer than three fields are skipped.
        if (sscanf(line, "%63s %7s %399s", address, kind, name) == 3) exported.insert(name);
    }
    pclose(pipe);
    EXPECT_EQ(exported, (std::set<std::string>{"decodeFromFile", "destroyTexture", "encodeToFile",
                                                "getImageDataFloat", "getImageInfo"}));
}

TEST(TexcodecEncode, RefusesBadArgumentsAndWritesNothing) {
    TempDir dir;
    // These 256 bytes are far fewer than the oversized cases describe (16388 x 4 x 4 is 262208),
    // so those must be refused before any pixel is read.
    const Image image = syntheticImage(8, 8, 4, 1);
    const std::vector<uint8_t> big(16, 0);
    struct Case {
        const char* name;
        bool nullPixels, nullPath;
        uint32_t width, height, channels;
    } cases[] = {
        {"null pixels", true, false, 8, 8, 4},   {"2 channels", false, false, 8, 8, 2},
        {"5 channels", false, false, 8, 8, 5},   {"width 6", false, false, 6, 8, 4},
        {"height 6", false, false, 8, 6, 4},     {"width 0", false, false, 0, 8, 4},
        {"height 0", false, false, 8, 0, 4},     {"width above 16384", false, false, 16388, 4, 4},
        {"height near 2^32", false, false, 4, 0xFFFFFFFCu, 4}, {"null path", false, true, 8, 8, 4},
    };
    // 16388 and 0xFFFFFFFC are both multiples of 4, so the block-size rule cannot be what refuses
    // them. The second also wraps 32-bit arithmetic: adding 4 to it gives 0. Both codecs are
    // tried, as uastc selects between them.
    for (const Case& c : cases)
        for (int uastc : {0, 1}) {
            const std::string path = (dir / "refused.ktx2").string();
            EXPECT_EQ(lib().encodeToFile(c.nullPath ? nullptr : path.c_str(), c.nullPixels ? nullptr : image.pixels.data(),
                                         c.width, c.height, c.channels, 50, 0, uastc, 0),
                      TEXCODEC_INVALID_VALUE)
                << c.name;
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
        }
}

TEST(TexcodecEncode, MapsQualityToUastcLevels) {
    TempDir dir;
    const Image image = syntheticImage(32, 32, 3, 2);
    // Equality of whole files stands in for equality of the level used, which works only while the
    // encoder gives the same bytes for the same input.
    auto bytes = [&](int quality, int zstd = 0) { return encodeBytes(dir, image, quality, 0, 1, zstd); };
    EXPECT_EQ(bytes(0), bytes(12));     // level 0
    EXPECT_EQ(bytes(-40), bytes(0));    // clamped
    EXPECT_EQ(bytes(13), bytes(25));    // level 1
    // The two sides of a step: the pairs here fit quality / 25 rounded to the nearest level, where
    // 12 gives 0.48 and so 0, 13 gives 0.52 and so 1, and 55 gives 2.2 and so 2.
    EXPECT_NE(bytes(12), bytes(13));
    EXPECT_EQ(bytes(50), bytes(55));    // level 2
    EXPECT_EQ(bytes(150), bytes(100));  // level 4
    // A Zstandard level above 22 is clamped to 22, while 0 means no compression, as the next check
    // shows.
    EXPECT_EQ(bytes(60, 30), bytes(60, 22));
    EXPECT_NE(bytes(60, 0), bytes(60, 22));
}

TEST(TexcodecEncode, WritesTheDescribedHeaderAndDfd) {
    TempDir dir;
    struct Case {
        uint32_t channels;
        int linear, zstd;
    } cases[] = {{3, 0, 0}, {4, 0, 0}, {3, 1, 5}, {4, 1, 0}, {4, 0, 3}};
    for (const Case& c : cases) {
        const std::string f = encodeBytes(dir, syntheticImage(16, 8, c.channels, 4), 50, c.linear, 1, c.zstd);
        using namespace ktx2_field;
        EXPECT_EQ(read32(f, kVkFormat), 0u);
        EXPECT_EQ(read32(f, kTypeSize), 1u);
        EXPECT_EQ(read32(f, kWidth), 16u);
        EXPECT_EQ(read32(f, kHeight), 8u);
        EXPECT_EQ(read32(f, kDepth), 0u);
        EXPECT_EQ(read32(f, kLayers), 0u);
        EXPECT_EQ(read32(f, kFaces), 1u);
        EXPECT_EQ(read32(f, kLevels), 1u);
        // Scheme 2 is Zstandard and 0 is none. Any nonzero zstd argument must select it.
        EXPECT_EQ(read32(f, kScheme), c.zstd ? 2u : 0u);
        EXPECT_EQ(read64(f, kSgdLength), 0u);
        const uint64_t levelAt = read64(f, kLevel0Offset);
        // A 16 x 8 image has 4 x 2 blocks of 16 bytes, 128 in all. This field keeps that size even
        // when the stored level is compressed.
        EXPECT_EQ(read64(f, kLevel0Uncompressed), 4u * 2 * 16);
        // Raw blocks must start on a 16-byte boundary; a supercompressed level has no such
        // alignment, so it is left out.
        if (!c.zstd) {
            EXPECT_EQ(levelAt % 16, 0u);
        }
        // The level data comes last and the file ends with it, with no trailing bytes.
        EXPECT_EQ(levelAt + read64(f, kLevel0Length), f.size());
        const size_t dfd = read32(f, kDfdOffset);
        // 4 bytes of total size, a 24-byte descriptor header and one 16-byte sample make 44.
        EXPECT_EQ(read32(f, dfd), 44u);
        // The cast matters where char is signed: byte 166 would otherwise compare as -90.
        EXPECT_EQ(uint8_t(f[dfd + 12]), 166);                       // UASTC
        EXPECT_EQ(uint8_t(f[dfd + 13]), c.linear ? 0 : 1);          // primaries
        EXPECT_EQ(uint8_t(f[dfd + 14]), c.linear ? 1 : 2);          // transfer
        EXPECT_EQ(uint8_t(f[dfd + 20]), c.zstd ? 0 : 16);           // bytesPlane0
        EXPECT_EQ(uint8_t(f[dfd + 31]), c.channels == 4 ? 3 : 0);   // RGBA or RGB
        const std::string kvd = f.substr(read32(f, kKvdOffset), read32(f, kKvdLength));
        // The first entry starts after its 4-byte length. The explicit count of 10 keeps the NUL
        // that ends the key, which a plain literal conversion would drop.
        EXPECT_EQ(kvd.substr(4, 10), std::string("KTXwriter\0", 10));
    }
}

TEST(TexcodecEncode, GivesTheSameBytesFromConcurrentCalls) {
    TempDir dir;
    const Image image = syntheticImage(64, 48, 4, 5);
    const std::string serial = encodeBytes(dir, image, 60, 0, 1, 4);
    std::vector<std::thread> threads;
    // Every thread gets its own output name, and i is captured by value because the loop goes on
    // changing it. The encode results are not checked in the threads; a failed call shows up when
    // its file is compared with the serial one.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            const std::string path = (dir / ("c" + std::to_string(i))).string();
            lib().encodeToFile(path.c_str(), image.pixels.data(), 64, 48, 4, 60, 0, 1, 4);
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(readBytes((dir / ("c" + std::to_string(i))).string()), serial);
}

TEST(TexcodecEncode, FailedWriteLeavesTheOldTexture) {
    TempDir dir;
    const Image image = syntheticImage(64, 64, 4, 6);
    const std::string path = (dir / "keep.ktx2").string();
    const std::string old = "the texture that was there";
    writeFile(path, old);
    // A file-size limit stops the write part way.
    const pid_t child = fork();
    if (child == 0) {
        // With the signal ignored, a write past the limit fails with an error instead of killing
        // the child, so the encoder gets to report it.
        std::signal(SIGXFSZ, SIG_IGN);
        // The 16 x 16 blocks of this image take 4096 bytes, so a limit of 1000 is sure to be hit.
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        // _exit skips destructors, so the child does not run TempDir's cleanup on the directory
        // the parent still has to inspect. The exit status carries the result code back.
        _exit(lib().encodeToFile(path.c_str(), image.pixels.data(), 64, 64, 4, 0, 0, 1, 0));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), TEXCODEC_FILE_WRITE_ERROR);
    EXPECT_EQ(readBytes(path), old);
    // One entry means that just the old texture is there, with no partial or temporary file beside
    // it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // A directory that does not exist: nothing can be created.
    const std::string missing = (dir / "no" / "t.ktx2").string();
    EXPECT_EQ(lib().encodeToFile(missing.c_str(), image.pixels.data(), 64, 64, 4, 0, 0, 1, 0),
              TEXCODEC_FILE_OPEN_FAILED);
}

// A library leaves signal dispositions to its host: under a file-size limit a
// host that keeps SIGXFSZ's default action is ended by it, and one that ignores
// it still ignores it after the failed write (which then returns 8, above).
TEST(TexcodecEncode, LeavesSignalDispositionsToTheHost) {
    TempDir dir;
    const Image image = syntheticImage(64, 64, 4, 6);
    const std::string path = (dir / "t.ktx2").string();
    for (const auto disposition : {SIG_DFL, SIG_IGN}) {
        const pid_t child = fork();
        if (child == 0) {
            // The child inherits its dispositions across fork, so the one under test is set
            // explicitly, SIG_DFL included.
            std::signal(SIGXFSZ, disposition);
            const rlimit limit{1000, 1000};
            setrlimit(RLIMIT_FSIZE, &limit);
            // Under SIG_DFL the child dies inside this call, and the lines after it run only for
            // SIG_IGN.
            lib().encodeToFile(path.c_str(), image.pixels.data(), 64, 64, 4, 0, 0, 1, 0);
            struct sigaction after {};
            // A null new action only queries the current one.
            sigaction(SIGXFSZ, nullptr, &after);
            _exit(after.sa_handler == disposition ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (disposition == SIG_DFL) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }
}

TEST(TexcodecDecode, RefusesWhatIsNotARegularKtx2File) {
    TempDir dir;
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a decoder that simply opened it would hang the test.
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    writeFile(dir / "text.ktx2", "not a texture at all");
    writeFile(dir / "empty.ktx2", "");
    struct Case {
        std::string path;
        int result;
    } cases[] = {
        {(dir / "missing.ktx2").string(), TEXCODEC_FILE_OPEN_FAILED}, {dir.path().string(), TEXCODEC_FILE_OPEN_FAILED},
        {fifo, TEXCODEC_FILE_OPEN_FAILED},                            {"/dev/zero", TEXCODEC_FILE_OPEN_FAILED},
        {(dir / "text.ktx2").string(), TEXCODEC_UNKNOWN_FILE_FORMAT}, {(dir / "empty.ktx2").string(), TEXCODEC_UNKNOWN_FILE_FORMAT},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeFile(c.path).result, c.result) << c.path;
    // Starts as a non-null value that is not a texture, so the null seen afterwards must have been
    // stored by the failed call.
    TexcodecTexture* texture = reinterpret_cast<TexcodecTexture*>(&dir);
    EXPECT_EQ(lib().decodeFromFile(nullptr, &texture), TEXCODEC_INVALID_VALUE);
    EXPECT_EQ(texture, nullptr);
    // The path is a FIFO that would otherwise give TEXCODEC_FILE_OPEN_FAILED, which shows that the
    // missing output pointer is checked first.
    EXPECT_EQ(lib().decodeFromFile(fifo.c_str(), nullptr), TEXCODEC_INVALID_VALUE);
}

TEST(TexcodecTexture, ChecksItsOutputs) {
    TempDir dir;
    const Image image = syntheticImage(8, 4, 4, 7);
    const std::string path = (dir / "t.ktx2").string();
    ASSERT_EQ(lib().encodeToFile(path.c_str(), image.pixels.data(), 8, 4, 4, 50, 0, 1, 0), TEXCODEC_SUCCESS);
    TexcodecTexture* texture = nullptr;
    ASSERT_EQ(lib().decodeFromFile(path.c_str(), &texture), TEXCODEC_SUCCESS);
    uint32_t w = 0, h = 0;
    uint64_t size = 0;
    EXPECT_EQ(lib().getImageInfo(nullptr, &w, &h, &size), TEXCODEC_INVALID_VALUE);
    EXPECT_EQ(lib().getImageInfo(texture, nullptr, &h, &size), TEXCODEC_INVALID_VALUE);
    EXPECT_EQ(lib().getImageInfo(texture, &w, nullptr, &size), TEXCODEC_INVALID_VALUE);
    EXPECT_EQ(lib().getImageInfo(texture, &w, &h, nullptr), TEXCODEC_INVALID_VALUE);
    ASSERT_EQ(lib().getImageInfo(texture, &w, &h, &size), TEXCODEC_SUCCESS);
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 4u);
    // The size counts floats, not bytes: 8 x 4 pixels of 4 channels give 128. getImageDataFloat
    // takes bytes, hence the factor of 4 below.
    EXPECT_EQ(size, 8u * 4 * 4);
    std::vector<float> out(size, -1.0f);
    // One float short, 508 bytes of the 512 needed. The -1 fill then proves that the refusal came
    // before any output was written.
    EXPECT_EQ(lib().getImageDataFloat(texture, out.data(), (size - 1) * 4), TEXCODEC_INVALID_VALUE);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == -1.0f; }));
    EXPECT_EQ(lib().getImageDataFloat(nullptr, out.data(), size * 4), TEXCODEC_INVALID_VALUE);
    EXPECT_EQ(lib().getImageDataFloat(texture, nullptr, size * 4), TEXCODEC_INVALID_VALUE);
    EXPECT_EQ(lib().getImageDataFloat(texture, out.data(), size * 4), TEXCODEC_SUCCESS);
    lib().destroyTexture(texture);
    lib().destroyTexture(nullptr);
}

}  // namespace
}  // namespace vr::test

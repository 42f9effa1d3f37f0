// The reader on plain RGBA8 files and on damaged files of every kind.
#include <gtest/gtest.h>

#include <set>

#include "images.h"
#include "ktx2_builder.h"
#include "support/temp_dir.h"
#include "texcodec_library.h"

namespace vr::test {
namespace {

// The step of 7 is odd, so 256 bytes in a row all differ and a misplaced row or texel shows up in
// a comparison. The seed shifts the pattern: level 0 starts with 0 and level 1 with 1 when the
// level number is the seed.
std::vector<uint8_t> texels(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(i * 7 + seed);
    return bytes;
}

// The first image of level 0 with its rows reversed, as the functions give it.
std::vector<uint8_t> bottomUp(const std::vector<uint8_t>& level, uint32_t width, uint32_t height) {
    // Sized for one image, so for an array or 3D level the later layers or slices are left out.
    // With height 4, stored row 0 lands in row 3.
    std::vector<uint8_t> out(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        std::copy_n(level.begin() + size_t(y) * width * 4, width * 4, out.begin() + size_t(height - 1 - y) * width * 4);
    return out;
}

// Goes through a real file because the library decodes from a path. Calls on one directory reuse
// the same file name, and only the result code is kept, not the pixels.
int decodeBytes(const TempDir& dir, const std::string& bytes) {
    const std::string path = (dir / "f.ktx2").string();
    writeFile(path, bytes);
    return decodeFile(path).result;
}

// Runs six shapes under three supercompression schemes and two formats, 36 files in all. Whatever
// the number of levels, layers or slices, the decoder must return the first image of level 0, byte
// for byte.
TEST(TexcodecReader, DecodesRgba8FilesExactly) {
    TempDir dir;
    struct Case {
        const char* name;
        uint32_t width, height, depth, layers, levels;
    } cases[] = {
        {"2D", 8, 4, 0, 0, 1}, {"mipmapped", 8, 4, 0, 0, 4}, {"1D", 8, 0, 0, 0, 1},
        {"array", 4, 4, 0, 3, 2}, {"3D", 4, 4, 2, 0, 1}, {"odd", 5, 3, 0, 0, 3},
    };
    for (const Case& c : cases)
        for (uint32_t scheme : {0u, 2u, 3u})
            for (uint32_t format : {37u, 43u}) {
                Ktx2Layout layout{format, 1, c.width, c.height, c.depth, c.layers, 1, scheme, 4, {}};
                for (uint32_t p = 0; p < c.levels; ++p) {
                    // Each dimension halves per level and stops at 1: 8 x 4 gives 4 x 2, 2 x 1 and
                    // 1 x 1, and 5 x 3 gives 2 x 1 and 1 x 1.
                    const size_t w = std::max(1u, c.width >> p), h = std::max(1u, std::max(1u, c.height) >> p);
                    const size_t d = std::max(1u, std::max(1u, c.depth) >> p);
                    // Depth shrinks with the level but the layer count does not: the 4 x 4 array
                    // of 3 layers holds 192 bytes at level 0 and 2 x 2 x 3 x 4 = 48 at level 1.
                    layout.levels.push_back(texels(w * h * d * std::max(1u, c.layers) * 4, uint8_t(p)));
                }
                const std::string path = (dir / "rgba.ktx2").string();
                writeFile(path, buildKtx2(layout));
                const DecodedImage decoded = decodeFile(path);
                ASSERT_EQ(decoded.result, TEXCODEC_SUCCESS) << c.name << " scheme " << scheme;
                // A 1D file stores height 0, yet it must decode as an image one row high.
                const uint32_t height = std::max(1u, c.height);
                EXPECT_EQ(decoded.width, c.width);
                EXPECT_EQ(decoded.height, height);
                EXPECT_EQ(decoded.rgba, bottomUp(layout.levels[0], c.width, height)) << c.name << " scheme " << scheme;
            }
}

TEST(TexcodecReader, ReadsPastOrientationAndOtherKeys) {
    TempDir dir;
    Ktx2Layout layout{37, 1, 4, 2, 0, 0, 1, 0, 4, {texels(32, 6)}};
    // Explicit lengths keep the closing NUL inside the text values, which a plain literal would
    // lose. The third value is raw bytes without a NUL, so the reader cannot count on every value
    // being text.
    layout.keyValues = {{"KTXorientation", std::string("ld\0", 3)}, {"KTXwriter", std::string("x\0", 2)},
                      {"vendor/binary", std::string("\x01\x02\x03", 3)}};
    const std::string path = (dir / "keys.ktx2").string();
    writeFile(path, buildKtx2(layout));
    const DecodedImage decoded = decodeFile(path);
    ASSERT_EQ(decoded.result, TEXCODEC_SUCCESS);
    EXPECT_EQ(decoded.rgba, bottomUp(layout.levels[0], 4, 2));  // rows as stored, whatever the key says
}

TEST(TexcodecReader, RefusesOtherFormatsWithANullHandle) {
    TempDir dir;
    struct Case {
        uint32_t vkFormat, typeSize, bytesPerTexel;
    } cases[] = {{23, 1, 3}, {29, 1, 3}, {91, 2, 8}, {97, 2, 8}, {100, 4, 4}};
    // The level length fits the texel size, for instance 16 x 8 = 128 bytes for format 91, so a
    // wrong length cannot be what gets the file refused.
    for (const Case& c : cases) {
        const Ktx2Layout layout{c.vkFormat, c.typeSize, 4, 4, 0, 0, 1, 0, c.bytesPerTexel,
                                {texels(16 * c.bytesPerTexel, 1)}};
        EXPECT_EQ(decodeBytes(dir, buildKtx2(layout)), TEXCODEC_UNSUPPORTED_FEATURE) << c.vkFormat;
    }
}

// Pairs a format with a fitting and a wrong typeSize to pin the order of the checks: a wrong
// typeSize is a data error even where the format itself would be refused as unsupported. Packed
// formats count the whole packed word (2 for RGB565) and block formats use 1. For an unknown
// format, 3 is an error while 4 passes on to the unsupported result.
TEST(TexcodecReader, ChecksTypeSizeAgainstTheFormat) {
    TempDir dir;
    struct Case {
        const char* name;
        uint32_t vkFormat, typeSize, bytesPerTexel;
        int result;
    } cases[] = {
        {"RGBA16 unorm", 91, 2, 8, TEXCODEC_UNSUPPORTED_FEATURE},
        {"RGBA16 unorm, typeSize 1", 91, 1, 8, TEXCODEC_FILE_DATA_ERROR},
        {"RGBA16 float, typeSize 4", 97, 4, 8, TEXCODEC_FILE_DATA_ERROR},
        {"R32 float", 100, 4, 4, TEXCODEC_UNSUPPORTED_FEATURE},
        {"R32 float, typeSize 2", 100, 2, 4, TEXCODEC_FILE_DATA_ERROR},
        {"R64 float", 112, 8, 8, TEXCODEC_UNSUPPORTED_FEATURE},
        {"RGB565 packed", 4, 2, 2, TEXCODEC_UNSUPPORTED_FEATURE},
        {"A2B10G10R10 packed, typeSize 1", 64, 1, 4, TEXCODEC_FILE_DATA_ERROR},
        {"BC7 block", 145, 1, 1, TEXCODEC_UNSUPPORTED_FEATURE},
        {"BC7 block, typeSize 4", 145, 4, 1, TEXCODEC_FILE_DATA_ERROR},
        {"ASTC HDR block", 1000066000, 1, 1, TEXCODEC_UNSUPPORTED_FEATURE},
        {"unknown format, typeSize 3", 0x7FFF0000, 3, 4, TEXCODEC_FILE_DATA_ERROR},
        {"unknown format, typeSize 4", 0x7FFF0000, 4, 4, TEXCODEC_UNSUPPORTED_FEATURE},
        {"RGBA8, typeSize 2", 37, 2, 4, TEXCODEC_FILE_DATA_ERROR},
        {"RGBA8, typeSize 0", 43, 0, 4, TEXCODEC_FILE_DATA_ERROR},
    };
    for (const Case& c : cases) {
        // For the block formats, 16 texels at 1 byte make 16 bytes, exactly one 4 x 4 BC7 or ASTC
        // block.
        const Ktx2Layout layout{c.vkFormat, c.typeSize, 4, 4, 0, 0, 1, 0, c.bytesPerTexel,
                                {texels(16 * c.bytesPerTexel, 1)}};
        EXPECT_EQ(decodeBytes(dir, buildKtx2(layout)), c.result) << c.name;
    }
    // Basis Universal payloads have an undefined format and typeSize 1.
    const Image image = syntheticImage(8, 8, 4, 9);
    const std::string path = (dir / "u.ktx2").string();
    for (int uastc : {0, 1}) {
        ASSERT_EQ(texcodec().encodeToFile(path.c_str(), image.pixels.data(), 8, 8, 4, 50, 0, uastc, 0), 0);
        std::string file = readBytes(path);
        // Only typeSize changes in a file the encoder just wrote, so the error must come from that
        // field.
        write32(file, ktx2_field::kTypeSize, 2);
        EXPECT_EQ(decodeBytes(dir, file), TEXCODEC_FILE_DATA_ERROR) << (uastc ? "UASTC" : "ETC1S");
    }
}

// A small valid file of each kind the reader takes apart.
std::vector<std::string> validFiles(const TempDir& dir) {
    std::vector<std::string> files;
    // Three levels of 8 x 4, 4 x 2 and 2 x 1 texels: 128, 32 and 8 bytes. The next file has two
    // layers in one zlib level, 8 x 4 x 2 x 4 = 256 bytes.
    files.push_back(buildKtx2({37, 1, 8, 4, 0, 0, 1, 0, 4, {texels(128, 1), texels(32, 2), texels(8, 3)}}));
    files.push_back(buildKtx2({43, 1, 8, 4, 0, 2, 1, 3, 4, {texels(256, 4)}}));
    const Image image = syntheticImage(8, 8, 4, 9);
    for (int zstd : {0, 3}) {
        const std::string path = (dir / "u.ktx2").string();
        texcodec().encodeToFile(path.c_str(), image.pixels.data(), 8, 8, 4, 50, 0, 1, zstd);
        files.push_back(readBytes(path));
    }
    return files;
}

// Result codes a damaged file may give. Success, 0, is left out on purpose: the truncation test
// must not accept it, and the random damage test allows it separately.
const std::set<int> kCodes = {1, 3, 5, 7, 8, 10, 11, 13, 14, 15, 16, 17, 19, 20};

// Writes one value into a copy of a valid file per case and expects the code that names the
// problem. The files have one level, so the descriptor starts at 80 + 24 = 104 and, being 92 bytes
// long, puts the key/value data at 196. Five levels are too many because 8 x 4 halves to 1 x 1 in
// four. A level length of 2^64 - 1 added to its offset would wrap to offset - 1, so a plain 64-bit
// sum would miss that overrun.
TEST(TexcodecReader, NamesEachContradictionAndOverrun) {
    TempDir dir;
    using namespace ktx2_field;
    const std::string rgba = buildKtx2({37, 1, 8, 4, 0, 0, 1, 0, 4, {texels(128, 1)}});
    const std::string zstd = buildKtx2({37, 1, 8, 4, 0, 0, 1, 2, 4, {texels(128, 1)}});
    struct Case {
        const char* name;
        std::string file;
        size_t at;
        uint64_t value;
        bool wide;
        int result;
    } cases[] = {
        {"dfd past the end", rgba, kDfdLength, 0xFFFFFFFF, false, TEXCODEC_FILE_UNEXPECTED_EOF},
        {"kvd past the end", rgba, kKvdOffset, 0xFFFFFF00, false, TEXCODEC_FILE_UNEXPECTED_EOF},
        {"sgd past the end", rgba, kSgdLength, ~uint64_t(0), true, TEXCODEC_FILE_UNEXPECTED_EOF},
        {"sgd offset wraps", rgba, kSgdOffset, ~uint64_t(0) - 4, true, TEXCODEC_FILE_UNEXPECTED_EOF},
        {"level past the end", rgba, kLevel0Length, ~uint64_t(0), true, TEXCODEC_FILE_UNEXPECTED_EOF},
        {"level index past the end", rgba, kLevels, 0x10000000, false, TEXCODEC_FILE_DATA_ERROR},
        {"too many levels", rgba, kLevels, 5, false, TEXCODEC_FILE_DATA_ERROR},
        {"dfdTotalSize", rgba, 80 + 24, 48, false, TEXCODEC_FILE_DATA_ERROR},
        {"descriptor block size", rgba, 80 + 24 + 4 + 6, 41, false, TEXCODEC_FILE_DATA_ERROR},
        {"key/value longer than its section", rgba, 80 + 24 + 92, 200, false, TEXCODEC_FILE_DATA_ERROR},
        {"level of the wrong length", rgba, kLevel0Length, 64, true, TEXCODEC_FILE_DATA_ERROR},
        {"inflated length disagrees", zstd, kLevel0Uncompressed, 64, true, TEXCODEC_FILE_DATA_ERROR},
        {"width 0", rgba, kWidth, 0, false, TEXCODEC_FILE_DATA_ERROR},
        {"faces 2", rgba, kFaces, 2, false, TEXCODEC_FILE_DATA_ERROR},
        {"typeSize 0", rgba, kTypeSize, 0, false, TEXCODEC_FILE_DATA_ERROR},
        {"unknown scheme", rgba, kScheme, 9, false, TEXCODEC_UNSUPPORTED_FEATURE},
    };
    // Taken by value because the patch below changes the file.
    for (Case c : cases) {
        if (c.wide) write64(c.file, c.at, c.value);
        else write32(c.file, c.at, uint32_t(c.value));
        EXPECT_EQ(decodeBytes(dir, c.file), c.result) << c.name;
    }
    // A Zstandard frame of another size than the level index says.
    std::string shortFrame = buildKtx2({37, 1, 8, 4, 0, 0, 1, 2, 4, {texels(100, 1)}});
    // The index now says 128 bytes, which is what 8 x 4 RGBA8 needs, so the lengths agree with
    // each other and the mismatch appears only against the frame's own 100 bytes.
    write64(shortFrame, kLevel0Uncompressed, 128);
    EXPECT_EQ(decodeBytes(dir, shortFrame), TEXCODEC_DECOMPRESS_LENGTH_ERROR);
}

// A Zstandard frame of `length` zero bytes in run-length blocks of 128 KiB,
// giving its content size: a large level in a small file.
std::string zeroFrame(uint64_t length) {
    std::string frame("\x28\xB5\x2F\xFD\xE0", 5);  // magic; single segment, 8-byte content size
    for (int i = 0; i < 8; ++i) frame.push_back(char(length >> (8 * i)));
    // A run-length block takes 4 bytes however much it expands to, and 128 KiB is the largest
    // block Zstandard allows. The 1074003968 bytes used below need 8194 blocks, a frame of 13 +
    // 8194 x 4 = 32789 bytes. The length must be above 0, since the loop is what writes the
    // last-block bit.
    constexpr uint64_t kBlock = 128 * 1024;
    for (uint64_t left = length; left > 0;) {
        const uint64_t size = std::min(left, kBlock);
        left -= size;
        // A full block that is not the last gives 2 | 131072 << 3 = 0x100002, stored low byte
        // first as 02 00 10, then the zero byte to repeat.
        const uint32_t header = uint32_t(left == 0) | 1u << 1 | uint32_t(size) << 3;  // last?, run-length
        frame += {char(header), char(header >> 8), char(header >> 16), '\0'};
    }
    return frame;
}

// `file` claiming width x height texels, its level 0 (the last thing in the
// file) replaced by `level` when given, claiming `inflated` bytes.
std::string claiming(std::string file, uint32_t width, uint32_t height, const std::string& level,
                     uint64_t inflated) {
    using namespace ktx2_field;
    write32(file, kWidth, width);
    write32(file, kHeight, height);
    if (!level.empty()) {
        // Cutting at level 0's offset drops nothing else, because the levels are stored smallest
        // first. The offset stays valid and only the stored length needs an update.
        file.resize(size_t(read64(file, kLevel0Offset)));
        file += level;
        write64(file, kLevel0Length, level.size());
    }
    // Zero leaves the index entry as it was, for files where only the dimensions are to lie.
    if (inflated) write64(file, kLevel0Uncompressed, inflated);
    return file;
}

// Above 2^30 decoded bytes a level is refused as too large (13), but where
// its data cannot be that level, as a contradiction (1).
TEST(TexcodecReader, RefusesHugeClaimsAsContradictionsOrAsTooLarge) {
    TempDir dir;
    const Image image = syntheticImage(16, 16, 4, 3);
    auto encoded = [&](int uastc, int zstd) {
        const std::string path = (dir / "e.ktx2").string();
        EXPECT_EQ(texcodec().encodeToFile(path.c_str(), image.pixels.data(), 16, 16, 4, 50, 0, uastc, zstd), 0);
        return readBytes(path);
    };
    const std::string rgbaZstd = buildKtx2({37, 1, 8, 4, 0, 0, 1, 2, 4, {texels(128, 1)}});
    const std::string rgbaZlib = buildKtx2({37, 1, 8, 4, 0, 0, 1, 3, 4, {texels(128, 1)}});
    // The product is 2^32, so the first factor is widened to keep it from wrapping to 0 in 32
    // bits.
    const uint64_t huge = uint64_t(32768) * 32768 * 4;
    // 16384 x 16388 texels: just above the limit.
    const uint64_t aboveLimit = uint64_t(16384) * 16388 * 4;
    // The cases fix which error wins. A width of 2147483647 with height 3 means 536870912 x 1
    // UASTC blocks of 16 bytes, 8 GiB, which the small payload cannot hold, so it is a
    // contradiction even when the inflated length agrees. The last two differ by one byte: a frame
    // of exactly 1074003968 bytes, 262144 above 2^30, is too large, while one a byte shorter
    // contradicts the index.
    struct Case {
        const char* name;
        std::string file;
        int result;
    } cases[] = {
        {"ETC1S, 2147483647 x 3", claiming(encoded(0, 0), 2147483647, 3, "", 0), TEXCODEC_FILE_DATA_ERROR},
        {"ETC1S, 16384 x 16388", claiming(encoded(0, 0), 16384, 16388, "", 0), TEXCODEC_FILE_DATA_ERROR},
        {"UASTC, 2147483647 x 3", claiming(encoded(1, 0), 2147483647, 3, "", 0), TEXCODEC_FILE_DATA_ERROR},
        {"UASTC + Zstandard, 2147483647 x 3, inflated length to match",
         claiming(encoded(1, 3), 2147483647, 3, "", uint64_t(536870912) * 16), TEXCODEC_FILE_DATA_ERROR},
        {"RGBA8 + Zstandard frame of 128 bytes", claiming(rgbaZstd, 32768, 32768, "", huge),
         TEXCODEC_FILE_DATA_ERROR},
        {"RGBA8 + zlib stream of 128 bytes", claiming(rgbaZlib, 32768, 32768, "", huge), TEXCODEC_FILE_DATA_ERROR},
        {"RGBA8 + Zstandard frame that holds it", claiming(rgbaZstd, 16384, 16388, zeroFrame(aboveLimit), aboveLimit),
         TEXCODEC_OUT_OF_MEMORY},
        {"RGBA8 + Zstandard frame of one byte less", claiming(rgbaZstd, 16384, 16388, zeroFrame(aboveLimit - 1),
                                                              aboveLimit),
         TEXCODEC_FILE_DATA_ERROR},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeBytes(dir, c.file), c.result) << c.name;
}

// Tries every proper prefix, the empty file included, and each must be refused with a known code.
// In the built files level 0 comes last, so losing even the final byte leaves it short.
TEST(TexcodecReader, SurvivesEveryTruncation) {
    TempDir dir;
    for (const std::string& file : validFiles(dir))
        for (size_t length = 0; length < file.size(); ++length) {
            const int result = decodeBytes(dir, file.substr(0, length));
            EXPECT_TRUE(kCodes.count(result)) << length << " gave " << result;
        }
}

TEST(TexcodecReader, SurvivesRandomDamage) {
    TempDir dir;
    // A fixed start value repeats the same sequence on every run, so a reported round can be
    // reproduced.
    uint32_t state = 12345;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (const std::string& valid : validFiles(dir))
        for (int round = 0; round < 400; ++round) {
            // Starts again from the valid file, so damage does not pile up over the rounds.
            std::string file = valid;
            const int edits = 1 + next() % 8;
            for (int e = 0; e < edits; ++e) {
                const size_t at = next() % file.size();
                file[at] = (next() & 1) ? char(next() >> 24) : (next() & 1 ? '\xFF' : '\0');
            }
            const int result = decodeBytes(dir, file);
            // Success is allowed here, since an edit may hit only texel bytes and leave a
            // well-formed file with other colours.
            EXPECT_TRUE(result == 0 || kCodes.count(result)) << round << " gave " << result;
        }
}

}  // namespace
}  // namespace vr::test

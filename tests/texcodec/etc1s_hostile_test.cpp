// Damaged ETC1S/BasisLZ files: codebooks, tables, slices and the global
// data's own fields. Each gives a result code or a texture, never a crash.
#include <gtest/gtest.h>

#include <set>

#include "images.h"
#include "ktx2_builder.h"
#include "support/temp_dir.h"
#include "texcodec_library.h"

namespace vr::test {
namespace {

// Result codes a damaged file may give. Success (0) is left out on purpose: the random test admits
// it separately, and the truncation test must not see it.
const std::set<int> kCodes = {1, 3, 5, 7, 8, 10, 11, 13, 14, 15, 16, 17, 19, 20};

// Where the parts of an ETC1S file are.
struct Etc1sParts {
    // All members are byte offsets from the start of the file; each end is one past the last byte.
    size_t globalData = 0, endpoints = 0, selectors = 0, tables = 0, tablesEnd = 0, level = 0, levelEnd = 0;
};

// Finds the parts by adding up the lengths in the global data header: endpoints, then selectors,
// then tables, with no gaps between them. The file must be well formed, as nothing is checked
// here.
Etc1sParts partsOf(const std::string& f) {
    using namespace ktx2_field;
    Etc1sParts p;
    p.globalData = size_t(read64(f, kSgdOffset));
    const size_t images = 1;
    // A 20-byte header is followed by one 20-byte descriptor per image. With a single image the
    // endpoints start 40 bytes into the global data, so this holds just for files with one level
    // and one layer.
    p.endpoints = p.globalData + 20 + 20 * images;
    p.selectors = p.endpoints + read32(f, p.globalData + 4);
    p.tables = p.selectors + read32(f, p.globalData + 8);
    p.tablesEnd = p.tables + read32(f, p.globalData + 12);
    p.level = size_t(read64(f, kLevel0Offset));
    p.levelEnd = p.level + size_t(read64(f, kLevel0Length));
    return p;
}

class TexcodecEtc1sHostile : public ::testing::Test {
protected:
    int decodeBytes(const std::string& bytes) {
        const std::string path = (dir / "f.ktx2").string();
        writeFile(path, bytes);
        return decodeFile(path).result;
    }
    std::string validFile(uint32_t channels, int quality) {
        const Image image = syntheticImage(32, 24, channels, 50 + channels);
        const std::string path = (dir / "valid.ktx2").string();
        // ASSERT cannot be used in a function that returns a value, so a failed encode is recorded
        // and the file is still read.
        EXPECT_EQ(texcodec().encodeToFile(path.c_str(), image.pixels.data(), 32, 24, channels, quality, 0, 0, 0),
                  TEXCODEC_SUCCESS);
        return readBytes(path);
    }
    TempDir dir;
};

// Every case overwrites one 32-bit word in a fresh copy of a valid file. Bad counts, lengths and
// ranges are expected to give FILE_DATA_ERROR; damage that shows up while the codebooks or slices
// are decoded gives TRANSCODE_FAILED.
TEST_F(TexcodecEtc1sHostile, NamesEachBrokenRule) {
    const std::string valid = validFile(4, 50);
    const Etc1sParts p = partsOf(valid);
    // The first header word holds two 16-bit counts, endpoints in the low half and selectors in
    // the high half. In the image descriptor, offset 4 places the RGB slice, 8 is its length and
    // 16 the alpha slice's length.
    const size_t g = p.globalData, image = g + 20;
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        int expected;
    } cases[] = {
        {"no endpoints", g, read32(valid, g) & 0xffff0000u, TEXCODEC_FILE_DATA_ERROR},
        {"no selectors", g, read32(valid, g) & 0x0000ffffu, TEXCODEC_FILE_DATA_ERROR},
        {"endpoints length", g + 4, read32(valid, g + 4) + 1, TEXCODEC_FILE_DATA_ERROR},
        {"extended data", g + 16, 4, TEXCODEC_FILE_DATA_ERROR},
        {"P-frame first", image, 2, TEXCODEC_FILE_DATA_ERROR},
        {"empty RGB slice", image + 8, 0, TEXCODEC_FILE_DATA_ERROR},
        {"RGB slice past the level", image + 4, uint32_t(p.levelEnd - p.level), TEXCODEC_FILE_DATA_ERROR},
        {"empty alpha slice", image + 16, 0, TEXCODEC_FILE_DATA_ERROR},
        {"RGB slice cut short", image + 8, 1, TEXCODEC_TRANSCODE_FAILED},
        {"selector reserved bits", p.selectors, read32(valid, p.selectors) | 3u, TEXCODEC_TRANSCODE_FAILED},
        {"empty endpoint table", p.endpoints, read32(valid, p.endpoints) & ~0x3fffu, TEXCODEC_TRANSCODE_FAILED},
        {"endpoint codebook cut", g + 4, 2, TEXCODEC_FILE_DATA_ERROR},
    };
    for (const Case& c : cases) {
        std::string file = valid;
        write32(file, c.at, c.value);
        EXPECT_EQ(decodeBytes(file), c.expected) << c.name;
    }
    // More codebook entries than the tables were built for, sections moved.
    std::string moreEndpoints = valid;
    write32(moreEndpoints, g, read32(valid, g) + 1000);
    EXPECT_EQ(decodeBytes(moreEndpoints), TEXCODEC_TRANSCODE_FAILED);
    // Swapping the two lengths keeps their sum, so the sections still fill the global data exactly
    // and the error has to come from decoding the codebooks.
    std::string swapped = valid;
    write32(swapped, g + 4, read32(valid, g + 8));
    write32(swapped, g + 8, read32(valid, g + 4));
    EXPECT_EQ(decodeBytes(swapped), TEXCODEC_TRANSCODE_FAILED);
}

TEST_F(TexcodecEtc1sHostile, SurvivesRandomBytesInEveryPart) {
    // The fixed start value makes the edits the same in every run, so a reported round can be
    // repeated.
    uint32_t state = 777;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (uint32_t channels : {3u, 4u}) {
        const std::string valid = validFile(channels, channels == 3 ? 20 : 80);
        const Etc1sParts p = partsOf(valid);
        // Edits are confined to one part at a time, so the small header gets as many rounds as the
        // large sections. A part must not be empty, because its size is used as a divisor below.
        const std::pair<size_t, size_t> regions[] = {{p.globalData, p.endpoints},  // header and descriptor
                                                     {p.endpoints, p.selectors},   {p.selectors, p.tables},
                                                     {p.tables, p.tablesEnd},      {p.level, p.levelEnd}};
        std::set<int> seen;
        for (const auto& [begin, end] : regions)
            for (int round = 0; round < 150; ++round) {
                std::string file = valid;
                const int edits = 1 + next() % 6;
                // One to six bytes change per round. The new byte comes from the top eight bits,
                // since the low bits of such a generator repeat quickly. An edit may write the
                // value already there, which is one reason success is accepted.
                for (int e = 0; e < edits; ++e) file[begin + next() % (end - begin)] = char(next() >> 24);
                const int result = decodeBytes(file);
                EXPECT_TRUE(result == 0 || kCodes.count(result)) << round << " gave " << result;
                seen.insert(result);
            }
        // Shows that some edits got past the header checks and reached the transcoder; otherwise
        // the rounds would exercise little more than validation.
        EXPECT_TRUE(seen.count(TEXCODEC_TRANSCODE_FAILED));
    }
}

TEST_F(TexcodecEtc1sHostile, SurvivesEveryTruncationOfTheGlobalData) {
    const std::string valid = validFile(4, 30);
    const Etc1sParts p = partsOf(valid);
    // Just the length field shrinks, from 0 up to one byte short of the tables' end; the data
    // itself stays in the file. Every such length must be refused.
    for (uint32_t length = 0; length < p.tablesEnd - p.globalData; ++length) {
        std::string file = valid;
        write64(file, ktx2_field::kSgdLength, length);
        const int result = decodeBytes(file);
        EXPECT_TRUE(kCodes.count(result)) << length << " gave " << result;
    }
}

}  // namespace
}  // namespace vr::test

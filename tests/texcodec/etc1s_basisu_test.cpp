// ETC1S/BasisLZ interoperability with the basisu tool, both ways.
#include <gtest/gtest.h>

#include <filesystem>

#include "basisu_tool.h"
#include "images.h"
#include "support/missing_fixture.h"
#include "support/temp_dir.h"
#include "texcodec_library.h"

namespace vr::test {
namespace {

// Checks ETC1S textures against the basisu tool in both directions. Each test gets a file from one
// encoder, decodes it with the library, has the tool unpack the same file to PNG, and passes both
// results to expectSameDecode. The reference is thus the tool's decode of that very file and not
// the source image, so these tests show agreement between decoders and say nothing about picture
// quality.
class TexcodecEtc1sBasisu : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(BASISU).empty()) VR_MISSING_FIXTURE() << "the basisu tool is not installed";
    }
    // The tool's exact ETC1 decode of `stem`.ktx2 (RGB) and its ETC2 decode
    // (alpha) of level 0, rows top-down.
    void itsDecode(const std::string& stem, Image& etc1, Image& etc2) {
        // Images left from an earlier case are removed first, so that an unpack which writes
        // nothing, or writes under another name, cannot be compared with stale output.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().extension() == ".png") std::filesystem::remove(entry.path());
        std::string output;
        // A failure here returns from this helper alone. The caller goes on with the images as it
        // passed them in, and its size check then reports the empty colour image.
        ASSERT_EQ(runBasisu(dir, "-unpack -no_ktx -format_only 0 -file " + stem + ".ktx2", output), 0) << output;
        ASSERT_EQ(runBasisu(dir, "-unpack -no_ktx -format_only 1 -file " + stem + ".ktx2", output), 0) << output;
        etc1 = unpacked(stem + "_unpacked_rgb_ETC1_RGB");
        etc2 = unpacked(stem + "_unpacked_rgba_ETC2_RGBA");
    }
    // Mipmapped files get the level in their output names.
    Image unpacked(const std::string& prefix) {
        // Tries the plain name first and then the one with a level in it, and takes the first that
        // exists.
        for (const char* suffix : {"_0_0000.png", "_0_0_0000.png"})
            if (std::filesystem::exists(dir / (prefix + suffix))) return readPng(dir / (prefix + suffix));
        // The empty image makes the size check in expectSameDecode fail, so a missing file is not
        // mistaken for a match.
        return {};
    }
    TempDir dir;
};

// Exact colour; alpha within the one unit the tool's ETC2 alpha transcode may lose.
void expectSameDecode(const std::vector<uint8_t>& ours, const Image& etc1, const Image& etc2, bool alpha,
                      const std::string& name) {
    // Also guards the indexing below, which walks both buffers in step.
    ASSERT_EQ(ours.size(), etc1.pixels.size()) << name;
    size_t colourMismatches = 0;
    int alphaWorst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        // Bytes come in RGBA order, so i % 4 is 0 to 2 for colour and 3 for alpha. Mismatches are
        // counted, which gives one message per image instead of one per byte.
        if (i % 4 < 3) colourMismatches += ours[i] != etc1.pixels[i];
        else if (alpha) alphaWorst = std::max(alphaWorst, std::abs(int(ours[i]) - etc2.pixels[i]));
        else EXPECT_EQ(ours[i], 255) << name;
    }
    // ETC1S is a subset of ETC1, so the tool's transcode loses nothing and no tolerance is needed.
    EXPECT_EQ(colourMismatches, 0u) << name;
    EXPECT_LE(alphaWorst, 1) << name;
}

TEST_F(TexcodecEtc1sBasisu, ItsFilesDecodeAsItDecodesThem) {
    struct Case {
        const char* name;
        uint32_t width, height, channels;
        std::string options;
    } cases[] = {
        {"q1", 64, 48, 3, "-q 1"},
        {"q128 alpha", 64, 48, 4, "-q 128"},
        {"q255", 64, 48, 3, "-q 255"},
        {"q255 alpha", 40, 32, 4, "-q 255 -comp_level 2"},
        {"odd size", 13, 7, 4, "-q 200"},
        {"mipmaps", 64, 48, 4, "-q 128 -mipmap"},
        {"linear", 64, 48, 3, "-q 100 -linear"},
        {"array", 32, 16, 4, "-q 128 -tex_type 2darray -file second.tga"},  // codebooks shared by both layers
    };
    for (const Case& c : cases) {
        const Image source = syntheticImage(c.width, c.height, c.channels, 31);
        writeTga(dir / "in.tga", source);
        // Written for every case, though only the array options name it. They come before in.tga
        // on the command line, which makes second.tga the first layer. That does no harm, as the
        // source is not compared.
        writeTga(dir / "second.tga", syntheticImage(c.width, c.height, c.channels, 33));
        std::string output;
        ASSERT_EQ(runBasisu(dir, "-ktx2 " + c.options + " -file in.tga -output_file theirs.ktx2", output), 0)
            << output;
        const DecodedImage decoded = decodeFile((dir / "theirs.ktx2").string());
        ASSERT_EQ(decoded.result, TEXCODEC_SUCCESS) << c.name;
        ASSERT_EQ(decoded.width, c.width);
        ASSERT_EQ(decoded.height, c.height);
        Image etc1, etc2;
        itsDecode("theirs", etc1, etc2);
        // The PNG rows run top-down, so the library's decode is flipped to match.
        expectSameDecode(flippedRows({c.width, c.height, 4, decoded.rgba}).pixels, etc1, etc2, c.channels == 4,
                         c.name);
    }
}

TEST_F(TexcodecEtc1sBasisu, OurFilesPassItsChecksAndItsTranscodeIsOurDecode) {
    for (uint32_t channels : {3u, 4u})
        for (int quality : {0, 50, 100})
            for (uint32_t side : {48u, 12u}) {
                // The heights come out as 48 * 2 / 3 + 4 = 36 and 12 * 2 / 3 + 4 = 12, both
                // multiples of 4 as the encoder requires.
                const Image source = syntheticImage(side, side * 2 / 3 + 4, channels, 32);
                const std::string name = std::to_string(channels) + " channels, quality " + std::to_string(quality) +
                                         ", side " + std::to_string(side);
                const std::string path = (dir / "ours.ktx2").string();
                // The source goes in without a flip: both decodes read the same file, so its
                // orientation does not affect the comparison.
                ASSERT_EQ(texcodec().encodeToFile(path.c_str(), source.pixels.data(), source.width, source.height,
                                                  channels, quality, 0, 0, 0),
                          TEXCODEC_SUCCESS);
                std::string output;
                EXPECT_EQ(runBasisu(dir, "-validate -file ours.ktx2", output), 0) << name << "\n" << output;
                const DecodedImage decoded = decodeFile(path);
                ASSERT_EQ(decoded.result, TEXCODEC_SUCCESS);
                Image etc1, etc2;
                // Unpacks the file just written, so it has to run before the next pass overwrites
                // ours.ktx2.
                itsDecode("ours", etc1, etc2);
                expectSameDecode(flippedRows({source.width, source.height, 4, decoded.rgba}).pixels, etc1, etc2,
                                 channels == 4, name);
            }
}

}  // namespace
}  // namespace vr::test

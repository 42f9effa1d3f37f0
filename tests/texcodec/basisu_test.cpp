// Interoperability with the basisu tool, both ways.
#include <gtest/gtest.h>

#include <filesystem>

#include "basisu_tool.h"
#include "images.h"
#include "support/missing_fixture.h"
#include "support/temp_dir.h"
#include "texcodec_library.h"

namespace vr::test {
namespace {

// Compares the library with the basisu tool on UASTC textures, taking files in both directions
// through a directory that is new for each test. Files made by the tool are decoded here and
// measured against their source, the tool's own PSNR figures and its BC7 transcode; files made
// here must pass its validation and transcode about as well as its own. The tool's images have
// their top row first while the library's have it last, so one side is flipped before pixels are
// compared.
class TexcodecBasisu : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(BASISU).empty()) VR_MISSING_FIXTURE() << "the basisu tool is not installed";
    }
    TempDir dir;
};

TEST_F(TexcodecBasisu, ItsUastcFilesDecodeAsItDecodesThem) {
    struct Case {
        const char* name;
        uint32_t width, height, channels;
        bool grey;
        std::string options;
    } cases[] = {
        {"level 0", 64, 48, 3, false, "-uastc_level 0"},
        {"level 1 zstd", 64, 48, 4, false, "-uastc_level 1"},
        {"level 2 raw", 64, 48, 4, false, "-uastc_level 2 -ktx2_no_zstandard"},
        {"level 3", 37, 21, 3, false, "-uastc_level 3 -ktx2_no_zstandard"},
        {"level 4", 32, 32, 4, false, "-uastc_level 4"},
        {"rdo", 64, 48, 3, false, "-uastc_level 2 -uastc_rdo_l 1.0"},
        {"mipmaps", 64, 48, 4, false, "-uastc_level 1 -mipmap"},
        {"linear", 64, 48, 3, false, "-uastc_level 1 -linear"},
        {"grey with alpha", 40, 40, 4, true, "-uastc_level 2"},
        {"odd size", 13, 7, 4, false, "-uastc_level 2 -ktx2_no_zstandard"},
    };
    // The cases reuse the same file names, so each one overwrites the files of the case before it.
    for (const Case& c : cases) {
        Image source = syntheticImage(c.width, c.height, c.channels, 11);
        // Copies red into green and blue and leaves alpha alone, which gives the encoder luminance
        // with a separate alpha.
        if (c.grey)
            for (size_t i = 0; i < source.pixels.size(); i += 4)
                source.pixels[i + 1] = source.pixels[i + 2] = source.pixels[i];
        writeTga(dir / "in.tga", source);
        std::string output;
        // -stats makes the tool print the PSNR figures that reportedPsnr looks for in the output.
        ASSERT_EQ(runBasisu(dir, "-ktx2 -uastc -stats " + c.options + " -file in.tga -output_file out.ktx2", output),
                  0)
            << output;
        const DecodedImage decoded = decodeFile((dir / "out.ktx2").string());
        ASSERT_EQ(decoded.result, TEXCODEC_SUCCESS) << c.name;
        // For the mipmapped case this also shows that the full-size level is the one returned.
        ASSERT_EQ(decoded.width, c.width);
        ASSERT_EQ(decoded.height, c.height);
        const std::vector<uint8_t> topDown = flippedRows({c.width, c.height, 4, decoded.rgba}).pixels;
        const std::vector<uint8_t> expected = withAlphaChannel(source).pixels;
        // The tool's figures include the padding of partial blocks.
        if (c.width % 4 == 0 && c.height % 4 == 0) {
            const std::string channels = c.channels == 4 ? "RGBA" : "RGB";
            // The channel count and the name passed to reportedPsnr have to agree, or two
            // different averages would be compared. A match this close means that the decoder
            // reproduces the tool's decode, not merely a similar picture.
            EXPECT_NEAR(psnr(topDown, expected, int(c.channels)), reportedPsnr(output, channels), 0.0015)
                << c.name;
        }
        // Its BC7 transcode is within a few units of the exact decode.
        ASSERT_EQ(runBasisu(dir, "-unpack -no_ktx -format_only 6 -file out.ktx2", output), 0) << output;
        const Image bc7 = readPng(dir / "out_unpacked_rgba_BC7_RGBA_0_0000.png");
        int worst = 0;
        // Subtracting as int keeps the sign, which unsigned bytes alone could not hold. The
        // largest difference is used because an average would hide a single badly decoded block.
        for (size_t i = 0; i < topDown.size(); ++i) worst = std::max(worst, std::abs(int(bc7.pixels[i]) - topDown[i]));
        EXPECT_LE(worst, 12) << c.name;
    }
}

TEST_F(TexcodecBasisu, ItsArraysGiveTheirFirstLayer) {
    // UASTC blocks are encoded independently: layer 0 of an array holds the
    // blocks of the same image encoded alone.
    writeTga(dir / "a.tga", syntheticImage(32, 16, 4, 21));
    // The second layer has a different seed, so returning the wrong layer would change the pixels.
    writeTga(dir / "b.tga", syntheticImage(32, 16, 4, 22));
    std::string output;
    ASSERT_EQ(runBasisu(dir, "-ktx2 -uastc -uastc_level 1 -tex_type 2darray -file a.tga -file b.tga "
                             "-output_file array.ktx2", output), 0) << output;
    ASSERT_EQ(runBasisu(dir, "-ktx2 -uastc -uastc_level 1 -file a.tga -output_file single.ktx2", output), 0);
    const DecodedImage array = decodeFile((dir / "array.ktx2").string());
    const DecodedImage single = decodeFile((dir / "single.ktx2").string());
    ASSERT_EQ(array.result, TEXCODEC_SUCCESS);
    ASSERT_EQ(single.result, TEXCODEC_SUCCESS);
    // Both sides come from the same decoder and, as blocks do not depend on each other, must be
    // exactly equal.
    EXPECT_EQ(array.rgba, single.rgba);
}

TEST_F(TexcodecBasisu, OurUastcFilesPassItsChecksAndTranscodes) {
    for (uint32_t channels : {3u, 4u})
        for (int level : {0, 2, 4})
            for (int zstd : {0, 6}) {
                const Image source = syntheticImage(48, 32, channels, 12);
                const std::string path = (dir / "ours.ktx2").string();
                // The rows are flipped so that the stored texture has the same orientation as the
                // one the tool makes from in.tga below. Without this the ETC1 comparison with the
                // source would be upside down. level * 25 gives the qualities 0, 50 and 100, which
                // map to levels 0, 2 and 4.
                ASSERT_EQ(texcodec().encodeToFile(path.c_str(), flippedRows(source).pixels.data(), 48, 32, channels,
                                                  level * 25, 0, 1, zstd),
                          TEXCODEC_SUCCESS);
                std::string output;
                EXPECT_EQ(runBasisu(dir, "-validate -file ours.ktx2", output), 0) << output;
                const DecodedImage decoded = decodeFile(path);
                ASSERT_EQ(decoded.result, TEXCODEC_SUCCESS);
                const std::vector<uint8_t> ours = flippedRows({48, 32, 4, decoded.rgba}).pixels;
                // No -format_only here, so one run writes both the BC7 and the ETC1 image read
                // below.
                ASSERT_EQ(runBasisu(dir, "-unpack -no_ktx -file ours.ktx2", output), 0) << output;
                const Image bc7 = readPng(dir / "ours_unpacked_rgba_BC7_RGBA_0_0000.png");
                int worst = 0;
                for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(bc7.pixels[i]) - ours[i]));
                EXPECT_LE(worst, 12) << channels << " channels, level " << level;
                // Its ETC1 transcode, led by our hints, is as good as of its own file.
                const Image etcOurs = readPng(dir / "ours_unpacked_rgb_ETC1_RGB_0_0000.png");
                writeTga(dir / "in.tga", source);
                // The tool encodes the same source at the same level, so the two ETC1 results
                // differ by encoder and not by effort setting.
                ASSERT_EQ(runBasisu(dir, "-ktx2 -uastc -uastc_level " + std::to_string(level) +
                                             " -file in.tga -output_file theirs.ktx2", output), 0);
                ASSERT_EQ(runBasisu(dir, "-unpack -no_ktx -format_only 0 -file theirs.ktx2", output), 0);
                const Image etcTheirs = readPng(dir / "theirs_unpacked_rgb_ETC1_RGB_0_0000.png");
                const std::vector<uint8_t> expected = withAlphaChannel(source).pixels;
                // Three channels, as ETC1 stores no alpha. The result may be up to 1 dB worse than
                // the tool's, and being better is fine.
                EXPECT_GE(psnr(etcOurs.pixels, expected, 3), psnr(etcTheirs.pixels, expected, 3) - 1.0)
                    << channels << " channels, level " << level;
            }
}

TEST_F(TexcodecBasisu, OurGreyWithAlphaFilesTranscode) {
    Image source = syntheticImage(32, 32, 4, 23);
    for (size_t i = 0; i < source.pixels.size(); i += 4) source.pixels[i + 1] = source.pixels[i + 2] = source.pixels[i];
    const std::string path = (dir / "grey.ktx2").string();
    // Unlike the test above, the rows are passed as they are, so the decode compares directly with
    // the source and the tool's PNG is the one to flip.
    ASSERT_EQ(texcodec().encodeToFile(path.c_str(), source.pixels.data(), 32, 32, 4, 50, 1, 1, 0), TEXCODEC_SUCCESS);
    std::string output;
    EXPECT_EQ(runBasisu(dir, "-validate -file grey.ktx2", output), 0) << output;
    const DecodedImage decoded = decodeFile(path);
    ASSERT_EQ(decoded.result, TEXCODEC_SUCCESS);
    // Averages over all four channels, so a lost or constant alpha would pull the figure down too.
    EXPECT_GE(psnr(decoded.rgba, source.pixels, 4), 34.0);
    ASSERT_EQ(runBasisu(dir, "-unpack -no_ktx -format_only 6 -file grey.ktx2", output), 0) << output;
    const std::vector<uint8_t> bc7 = flippedRows(readPng(dir / "grey_unpacked_rgba_BC7_RGBA_0_0000.png")).pixels;
    int worst = 0;
    for (size_t i = 0; i < bc7.size(); ++i) worst = std::max(worst, std::abs(int(bc7[i]) - decoded.rgba[i]));
    EXPECT_LE(worst, 12);
}

}  // namespace
}  // namespace vr::test

#include "engine/render/texture.h"

#include "support/expect_error.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace vr {
namespace {

using Json = nlohmann::json;
using test::expectError;

// Level i of a 2^n square image is filled with the value i everywhere, so a
// lookup's result tells which levels it read and how it blended them.
Image levelIndexImage(int n) {
    Image image;
    for (int i = 0, size = 1 << n; size >= 1; ++i, size /= 2)
        image.levels.push_back({size, size, std::vector<glm::vec4>(std::size_t(size * size), glm::vec4(float(i)))});
    return image;
}

Level ramp4() {
    Level level{4, 1, {}};
    for (int x = 0; x < 4; ++x) level.texels.push_back(glm::vec4(float(x)));
    return level;
}

Surface surfaceAt(glm::vec2 uv, float texelsPerPixel, int size) {
    Surface s;
    s.uv[0] = uv;
    s.hasUv[0] = true;
    s.footprintValid = true;
    s.dUvDx[0] = {texelsPerPixel / size, 0.0f};
    s.dUvDy[0] = {0.0f, texelsPerPixel / size};
    return s;
}

glm::vec4 sample(const Json& ref, const ImageTable& images, const Surface& surface, bool color) {
    const TextureBinding binding = textureBinding(ref, images);
    return sampleTexture(&binding, surface, color);
}

TEST(FetchTexel, WrapModes) {
    const Level level = ramp4();
    struct Case {
        Wrap mode;
        int in, out;
    } cases[] = {
        {Wrap::mirror, -1, 0}, {Wrap::mirror, 4, 3}, {Wrap::mirror, 5, 2}, {Wrap::mirror, -5, 3}, {Wrap::mirror, 8, 0},
        {Wrap::repeat, -1, 3}, {Wrap::repeat, 4, 0}, {Wrap::repeat, -9, 3}, {Wrap::clamp, -3, 0}, {Wrap::clamp, 9, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(fetchTexel(level, c.in, 0, c.mode, Wrap::clamp).x, float(c.out)) << c.in;
}

TEST(BilinearTap, BlendsNeighbours) {
    const Level level = ramp4();
    EXPECT_FLOAT_EQ(bilinearTap(level, {0.5f, 0.5f}, Wrap::clamp, Wrap::clamp).x, 1.5f);
    EXPECT_FLOAT_EQ(bilinearTap(level, {0.125f, 0.5f}, Wrap::clamp, Wrap::clamp).x, 0.0f);
    EXPECT_FLOAT_EQ(bilinearTap(level, {0.0f, 0.5f}, Wrap::repeat, Wrap::clamp).x, 1.5f);  // half of texel 3, half of 0
    EXPECT_FLOAT_EQ(bilinearTap(level, {0.0f, 0.5f}, Wrap::mirror, Wrap::clamp).x, 0.0f);
}

TEST(SampleTexture, LevelFromFootprint) {
    ImageTable images{{"tdata", levelIndexImage(6)}, {"tcolor", levelIndexImage(6)}};
    const TextureBinding binding = textureBinding(test::textureRef("t"), images);
    struct Case {
        float texelsPerPixel;
        float value;
    } cases[] = {{0.25f, 0.0f}, {1.0f, 0.0f}, {2.0f, 1.0f}, {3.0f, std::log2(3.0f)}, {1e6f, 6.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(sampleTexture(&binding, surfaceAt({0.3f, 0.6f}, c.texelsPerPixel, 64), true).x, c.value, 1e-5f);

    // The transform's scale enters the footprint: scale 4 reads two levels down.
    Json scaled = test::textureRef("t");
    scaled["uvTransform"]["scale"] = {4, 4};
    EXPECT_NEAR(sample(scaled, images, surfaceAt({0.3f, 0.6f}, 1.0f, 64), false).x, 2.0f, 1e-5f);
    // A one-level image answers every lookup with its texel.
    ImageTable single{{"sdata", levelIndexImage(0)}, {"scolor", levelIndexImage(0)}};
    EXPECT_EQ(sample(test::textureRef("s"), single, surfaceAt({0.9f, 0.1f}, 100.0f, 1), true), glm::vec4(0.0f));
}

TEST(SampleTexture, NullBindingIsWhite) {
    EXPECT_EQ(sampleTexture(nullptr, Surface{}, true), glm::vec4(1.0f));
}

TEST(SampleTexture, ErrorsInLookupOrder) {
    ImageTable images{{"tdata", levelIndexImage(2)}, {"tcolor", levelIndexImage(2)}};
    Json second = test::textureRef("t");
    second["texCoord"] = 1;
    const Surface good = surfaceAt({0.5f, 0.5f}, 1.0f, 4);

    // A missing texture set comes before the image lookup.
    expectError([&] { sample(test::textureRef("other"), images, Surface{}, true); }, "TEXTURE_UV_SET_MISSING",
                "Missing UV");
    expectError([&] { sample(second, images, good, true); }, "TEXTURE_UV_SET_MISSING", "Missing UV");
    // An asset that is no decoded image fails as the table's checked access does.
    EXPECT_THROW(sample(test::textureRef("other"), images, good, true), std::out_of_range);
    Surface noFootprint = good;
    noFootprint.footprintValid = false;
    EXPECT_THROW(sample(test::textureRef("other"), images, noFootprint, true), std::out_of_range);
    expectError([&] { sample(test::textureRef("t"), images, noFootprint, false); },
                "ALPHA_FOOTPRINT_UNAVAILABLE", "No valid texture footprint");
}

TEST(SampleTexture, HugeTransformsNeverIndexOutside) {
    ImageTable images{{"tdata", levelIndexImage(4)}, {"tcolor", levelIndexImage(4)}};
    const Surface surface = surfaceAt({0.3f, 0.7f}, 1.0f, 16);

    // A scale whose squares overflow a float still gives a footprint: the coarsest level.
    Json big = test::textureRef("t");
    big["uvTransform"]["scale"] = {1e30, 1e30};
    big["wrapU"] = big["wrapV"] = "clamp";
    EXPECT_EQ(sample(big, images, surface, true).x, 4.0f);

    // Matrix entries beyond the float range saturate; the footprint is then
    // not finite and the coarsest level is read.
    Json matrix = test::textureRef("t");
    matrix["uvAuthority"] = "matrix";
    matrix["uvTransform"] = nullptr;
    matrix["uvMatrix3"] = {1e300, 0, 0, 0, -1e300, 0, 0, 0, 1};
    matrix["wrapU"] = matrix["wrapV"] = "clamp";
    EXPECT_EQ(sample(matrix, images, surface, true).x, 4.0f);

    // Repeating an infinite coordinate has no answer.
    matrix["wrapU"] = "repeat";
    expectError([&] { sample(matrix, images, surface, true); }, "TEXTURE_UV_TRANSFORM_UNSUPPORTED",
                "Nonfinite texture coordinate");
    Json rotated = test::textureRef("t");
    rotated["uvTransform"]["rotationRadians"] = 1e300;
    expectError([&] { sample(rotated, images, surface, true); }, "TEXTURE_UV_TRANSFORM_UNSUPPORTED",
                "Nonfinite texture coordinate");
}

TEST(TextureBinding, ChannelAndSign) {
    ImageTable images;
    Json ref = test::textureRef("t");
    EXPECT_EQ(textureBinding(ref, images).channel, -1);
    ref["channel"] = "b";
    ref["normalYSign"] = -1;
    const TextureBinding b = textureBinding(ref, images);
    EXPECT_EQ(b.channel, 2);
    EXPECT_EQ(b.normalYSign, -1.0f);
    EXPECT_EQ(b.data, nullptr);
}

}  // namespace
}  // namespace vr

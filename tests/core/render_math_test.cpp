/*
 * Pins down the number work behind rendering: colour transfer curves, reading matrices from JSON,
 * mapping texture coordinates and filter weights. Expected values are worked out by hand or from
 * the formula. Exact comparison is used where a result must be hit precisely, such as a branch
 * limit or a zero at the filter's edge, and a small tolerance where rounding may enter.
 */
#include "core/color.h"
#include "core/filter.h"
#include "core/matrix.h"
#include "core/texture_uv.h"
#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vr {
namespace {

using Json = nlohmann::json;
using test::expectError;

// The breakpoints 0.04045 and 0.0031308 themselves belong to the linear part. Negative input stays
// negative in decode but becomes 0 in encode, and encode does not cut off values above 1.
TEST(Color, TransferFunctions) {
    EXPECT_EQ(decode(0.04045f), 0.04045f / 12.92f);
    EXPECT_NEAR(decode(1.0f), 1.0f, 1e-6f);
    EXPECT_EQ(decode(-0.5f), -0.5f / 12.92f);
    EXPECT_EQ(encode(-1.0f), 0.0f);
    EXPECT_EQ(encode(0.0031308f), 12.92f * 0.0031308f);
    EXPECT_NEAR(encode(1.0f), 1.0f, 1e-6f);
    EXPECT_GT(encode(2.0f), 1.0f);
    // 0.001 goes through the linear part in both directions, the other values through the curve.
    for (float x : {0.001f, 0.2f, 0.5f, 0.9f}) EXPECT_NEAR(encode(decode(x)), x, 1e-5f);
    glm::vec3 c = color(Json::array({0.0, 0.5, 1.0}));
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, decode(0.5f));
    EXPECT_NEAR(c.z, 1.0f, 1e-6f);
}

Json identity() {
    return Json::array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

// Element i lands in column i / 4, row i % 4: index 13 becomes r[3][1], the y translation.
TEST(Matrix, ReadsColumnMajor) {
    Json m = identity();
    m[12] = 5;
    m[13] = -2;
    m[0] = 2;
    glm::mat4 r = matrix(m);
    EXPECT_EQ(r[3][0], 5.0f);
    EXPECT_EQ(r[3][1], -2.0f);
    EXPECT_EQ(r[0][0], 2.0f);
    // Near-singular passes: there is no tolerance.
    m[0] = 1e-30;
    EXPECT_NO_THROW(matrix(m));
}

// 1e39 is finite as a double but above the float limit of about 3.4e38, so it turns infinite when
// narrowed. Indices 3 and 15 lie in the bottom row, which must read 0 0 0 1. A zero at index 0
// empties the first column and makes the determinant 0.
TEST(Matrix, RefusesNonfiniteProjectiveAndSingular) {
    struct Case {
        int index;
        double value;
        const char* message;
    };
    const Case cases[] = {
        {5, 1e39, "Nonfinite matrix"},
        {5, -1e300, "Nonfinite matrix"},
        {3, 1, "Non-affine or singular matrix"},
        {15, 2, "Non-affine or singular matrix"},
        {0, 0, "Non-affine or singular matrix"},
    };
    for (const auto& c : cases) {
        Json m = identity();
        m[static_cast<std::size_t>(c.index)] = c.value;
        expectError([&] { matrix(m); }, "MATRIX_INVALID", c.message);
    }
    // Every element finite, but the determinant overflows the float range.
    Json huge = identity();
    // The determinant would be 1e60, far beyond float. It is refused with the same message as a
    // zero determinant.
    huge[0] = huge[5] = huge[10] = 1e20;
    expectError([&] { matrix(huge); }, "MATRIX_INVALID", "Non-affine or singular matrix");
}

// The transform leaves coordinates unchanged, so only wrapping and the flip can alter the result.
Json textureRef(const std::string& wrapU, const std::string& wrapV, bool flipY) {
    return {{"assetId", "t"},
            {"texCoord", 0},
            {"wrapU", wrapU},
            {"wrapV", wrapV},
            {"uvTransform", {{"offset", {0, 0}}, {"scale", {1, 1}}, {"rotationRadians", 0}, {"pivot", {0, 0}}}},
            {"normalYSign", 1},
            {"uvAuthority", "parameters"},
            {"uvMatrix3", nullptr},
            {"flipY", flipY},
            {"channel", "rgba"}};
}

TEST(TextureUV, WrapModes) {
    struct Case {
        const char* mode;
        float in, out;
    };
    // Repeat takes -0.25 to 0.75, so it counts from the next lower integer, not towards zero.
    // Mirror runs backwards in odd periods: 1.25 gives 0.75.
    const Case cases[] = {
        {"repeat", 1.25f, 0.25f}, {"repeat", -0.25f, 0.75f}, {"mirror", 0.25f, 0.25f}, {"mirror", 1.25f, 0.75f},
        {"mirror", -0.25f, 0.25f}, {"clamp", -0.5f, 0.0f},   {"clamp", 1.5f, 1.0f},    {"clamp", 0.3f, 0.3f},
    };
    for (const auto& c : cases) {
        auto map = textureMapping(textureRef(c.mode, c.mode, false));
        glm::vec2 uv = textureUV({c.in, c.in}, map);
        EXPECT_FLOAT_EQ(uv.x, c.out) << c.mode << " " << c.in;
        EXPECT_FLOAT_EQ(uv.y, c.out) << c.mode << " " << c.in;
    }
    EXPECT_FLOAT_EQ(textureUV({0.5f, 0.25f}, textureMapping(textureRef("clamp", "clamp", true))).y, 0.75f);
}

TEST(TextureUV, ParameterAndMatrixAuthorities) {
    Json ref = textureRef("clamp", "clamp", false);
    // Unequal scales with a quarter turn expose the order of steps: rotating before scaling would
    // give (0.2, 0.025) in place of (0.05, 0.1).
    ref["uvTransform"] = {{"offset", {0.1, 0.2}}, {"scale", {2, 0.5}}, {"rotationRadians", M_PI / 2}, {"pivot", {0.5, 0.5}}};
    // dx = 0.1, dy = -0.05, rotated a quarter turn: (0.05, 0.1), then pivot + offset.
    glm::vec2 uv = textureUV({0.55f, 0.4f}, textureMapping(ref));
    EXPECT_NEAR(uv.x, 0.65f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.8f, 1e-6f);

    ref["uvAuthority"] = "matrix";
    ref["uvTransform"] = nullptr;
    // Stored by columns, so the 99s fill the bottom row and must have no effect. u = 0.5 * 0.5 +
    // 0.1 = 0.35 and v = 0.25 * 0.8 + 0.2 = 0.4.
    ref["uvMatrix3"] = {0.5, 0, 99, 0, 0.25, 99, 0.1, 0.2, 99};
    uv = textureUV({0.5f, 0.8f}, textureMapping(ref));
    EXPECT_FLOAT_EQ(uv.x, 0.35f);
    EXPECT_FLOAT_EQ(uv.y, 0.4f);
}

// The Mitchell centre weight 8/9 is (6 - 2B) / 6 with B = 1/3. The Gaussian is lowered by
// exp(-4.5), which lets it reach exactly 0 at the radius instead of ending in a step.
TEST(Filter, WeightsAtCentreAndRadius) {
    const float r = 1.5f;
    EXPECT_EQ(filter(0, r, FilterKind::tent), 1.0f);
    EXPECT_FLOAT_EQ(filter(0, r, FilterKind::mitchell), 8.0f / 9.0f);
    EXPECT_FLOAT_EQ(filter(0, r, FilterKind::gaussian), 1.0f - std::exp(-4.5f));
    for (auto kind : {FilterKind::tent, FilterKind::gaussian, FilterKind::mitchell}) {
        EXPECT_EQ(filter(r, r, kind), 0.0f);
        EXPECT_EQ(filter(-2 * r, r, kind), 0.0f);
        EXPECT_EQ(filter(0.3f, r, kind), filter(-0.3f, r, kind));
    }
    EXPECT_LT(filter(0.75f * r, r, FilterKind::mitchell), 0.0f);  // the negative lobe
    EXPECT_EQ(filterKind("tent"), FilterKind::tent);
    EXPECT_EQ(filterKind("gaussian"), FilterKind::gaussian);
    EXPECT_EQ(filterKind("mitchell"), FilterKind::mitchell);
}

}  // namespace
}  // namespace vr

/*
 * Checks the functions behind shading one by one, without rendering a frame: ramps, gradients,
 * spot cones, material compilation and the GGX terms. The material tests edit one JSON material,
 * compile it with an empty image table and evaluate the result, so a wrong number can come from
 * compiling as well as from evaluating. The split-sum table is held against an independent
 * double-precision integral, and the direct term against closed forms at normal incidence.
 */
#include "engine/render/material_data.h"
#include "engine/render/pbr_brdf.h"

#include "core/color.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <thread>
#include <vector>

namespace vr {
namespace {

using Json = nlohmann::json;

Json material() {
    Json m = test::validScene()["materials"][0];
    m["baseMap"] = nullptr;
    return m;
}

MaterialData compile(const Json& m) {
    return compileMaterial(MaterialModel(m), {});
}

Json stops(std::initializer_list<std::pair<double, double>> list) {
    Json out = Json::array();
    for (auto [position, value] : list) out.push_back({{"position", position}, {"value", {value, value, value}}});
    return out;
}

// softToon interpolates linearly between stops, celToon holds the last stop reached. With softness
// 0.2 the step at 0.5 is spread over 0.4 to 0.6: x = 0.45 gives t = 0.25, and t * t * (3 - 2t) =
// 0.15625. At 0.39 the step has not begun.
TEST(Ramp, Values) {
    struct Case {
        std::string family;
        double softness;
        Json stops;
        float x, value;
    } cases[] = {
        {"softToon", 0, stops({{0, 0}, {1, 1}}), 0.25f, 0.25f},
        {"softToon", 0, stops({{0, 0}, {1, 1}}), 1.0f, 1.0f},
        {"softToon", 0, stops({{0, 0.2}, {0.5, 0.6}}), 0.9f, 0.6f},        // past the last stop
        {"softToon", 0, stops({{0.5, 0.5}, {1, 1}}), 0.25f, 0.25f},        // extrapolated below the first stop
        {"softToon", 0, stops({{0.5, 0.3}, {0.5, 0.9}, {1, 1}}), 0.25f, 0.3f},  // equal positions: lower value
        {"celToon", 0, stops({{0, 0.1}, {0.5, 0.9}, {1, 1}}), 0.49f, 0.1f},
        {"celToon", 0, stops({{0, 0.1}, {0.5, 0.9}, {1, 1}}), 0.5f, 0.9f},
        {"celToon", 0.2, stops({{0, 0}, {0.5, 1}, {1, 1}}), 0.45f, 0.15625f},  // a quarter into the soft step
        {"celToon", 0.2, stops({{0, 0}, {0.5, 1}, {1, 1}}), 0.39f, 0.0f},
        {"celToon", 0, stops({{0.5, 0.3}, {0.5, 0.9}, {1, 1}}), 0.25f, 0.3f},
        {"celToon", 0, stops({{0.5, 0.3}, {0.5, 0.9}, {1, 1}}), 0.5f, 0.9f},
    };
    for (const auto& c : cases) {
        Json m = material();
        m["family"] = c.family;
        m["rampSoftness"] = c.softness;
        m["ramp"]["stops"] = c.stops;
        const glm::vec3 r = rampValue(compile(m), c.x);
        EXPECT_NEAR(r.x, c.value, 1e-6f) << c.family << " " << c.stops.dump() << " x=" << c.x;
        // Two stops at one position span no distance, and dividing by that span would give NaN or
        // infinity.
        EXPECT_TRUE(std::isfinite(r.y));
    }
}

// The zero axis must compile to a usable direction: the Colours cases move the point along z alone
// and expect the gradient to follow it.
Json gradient(double start, double end, Json stopList) {
    return {{"space", "object"}, {"axis", {0, 0, 0}}, {"start", start}, {"end", end}, {"stops", stopList}};
}

Json colourStops(std::initializer_list<std::pair<double, double>> list) {
    Json out = Json::array();
    for (auto [position, value] : list) out.push_back({{"position", position}, {"color", {value, value, value}}});
    return out;
}

TEST(Gradient, Colours) {
    struct Case {
        Json gradient;
        float z;
        float srgb;
    } cases[] = {
        {gradient(0, 2, colourStops({{0, 0}, {1, 1}})), 1.0f, -1.0f},  // halfway: the linear mean
        {gradient(0, 2, colourStops({{0, 0.2}, {1, 1}})), -5.0f, 0.2f},
        {gradient(0, 2, colourStops({{0, 0.2}, {1, 0.8}})), 9.0f, 0.8f},
        {gradient(0, 1, colourStops({{0.5, 0.4}, {1, 1}})), 0.1f, 0.4f},  // below the first stop: its colour
        {gradient(3, 3, colourStops({{0, 0.1}, {1, 0.9}})), 3.0f, 0.9f},  // zero span: a step at start
        {gradient(3, 3, colourStops({{0, 0.1}, {1, 0.9}})), 2.9f, 0.1f},
        {gradient(0, 1, colourStops({{0, 0.1}, {0.5, 0.5}, {0.5, 0.7}, {1, 0.9}})), 0.5f, 0.7f},
    };
    for (const auto& c : cases) {
        Json m = material();
        m["gradient"] = c.gradient;
        const MaterialData data = compile(m);
        ASSERT_TRUE(data.gradient);
        const glm::vec3 colour = gradientColor(*data.gradient, {0.0f, 0.0f, c.z});
        // A negative srgb marks the halfway case. Stops 0 and 1 blend to 0.5 in linear light,
        // where blending the encoded values first would give decode(0.5), about 0.214.
        const float expected = c.srgb < 0 ? 0.5f : decode(c.srgb);
        EXPECT_NEAR(colour.x, expected, 1e-6f) << c.gradient.dump() << " z=" << c.z;
    }
}

// The axis of length 2 must come out normalised, or u = 0.25 would land at 0.5 instead of 0.25.
// The v of 0.9 lies across the axis and must not count.
TEST(Gradient, UvSpaceAndAxis) {
    Json g = gradient(0, 1, colourStops({{0, 0}, {1, 1}}));
    g["space"] = "uv";
    g["axis"] = {2, 0, 0};
    Json m = material();
    m["gradient"] = g;
    const MaterialData data = compile(m);
    EXPECT_TRUE(data.gradient->uvSpace);
    EXPECT_EQ(data.gradient->axis, glm::vec3(1, 0, 0));
    EXPECT_NEAR(gradientColor(*data.gradient, {0.25f, 0.9f, 0.0f}).x, 0.25f, 1e-6f);
}

// The arguments are cosines: of the angle off the spot's axis, of the inner cone and of the outer
// cone. A cosine of 0.5 is 60 degrees, outside the 45 degree cone.
TEST(SpotFactor, Cones) {
    const float c30 = std::cos(30.0f * 0.017453292f), c45 = std::cos(45.0f * 0.017453292f);
    EXPECT_EQ(spotFactor(1.0f, c30, c45), 1.0f);
    EXPECT_EQ(spotFactor(0.5f, c30, c45), 0.0f);
    EXPECT_NEAR(spotFactor((c30 + c45) / 2, c30, c45), 0.5f, 1e-5f);
    // Equal angles: a hard edge.
    EXPECT_EQ(spotFactor(c30, c30, c30), 1.0f);
    EXPECT_EQ(spotFactor(c30 - 1e-4f, c30, c30), 0.0f);
    // An inner angle above the outer one never lights outside the outer cone.
    EXPECT_EQ(spotFactor(c30, c45, c30), 1.0f);
    EXPECT_EQ(spotFactor(c45, c45, c30), 0.0f);
    EXPECT_EQ(spotFactor(-1.0f, c45, c30), 0.0f);
}

TEST(CompileMaterial, LinearColoursAndModes) {
    Json m = material();
    m["opacityMode"] = "mask";
    m["family"] = "unlit";
    // 1e300 fits a double but not a float, so the conversion has to give infinity; 0.5 is exact in
    // both, which allows the strict comparison below.
    m["emissiveLinear"] = {1e300, 0.5, 0};
    m["pbr"] = {{"metalness", 0.25}, {"roughness", 0.75}, {"metalnessMap", nullptr}, {"roughnessMap", nullptr}};
    const MaterialData data = compile(m);
    EXPECT_EQ(data.opacityMode, OpacityMode::mask);
    EXPECT_EQ(data.family, Family::unlit);
    EXPECT_EQ(data.baseColor, color(m["baseColor"]));
    EXPECT_TRUE(std::isinf(data.emissive.x));  // saturated, never undefined
    EXPECT_EQ(data.emissive.y, 0.5f);
    EXPECT_TRUE(data.outlineEnabled);
    EXPECT_EQ(data.outlineWidthPx, 1.5f);
    EXPECT_EQ(data.metalness, 0.25f);
    EXPECT_EQ(data.roughness, 0.75f);
    EXPECT_FALSE(data.baseMap);
}

// GGX split-sum terms by plain quadrature over the half-vector hemisphere, in double.
std::pair<double, double> dfgByQuadrature(double NV, double roughness) {
    const double pi = 3.14159265358979323846, alpha2 = std::pow(roughness, 4);
    const glm::dvec3 V(std::sqrt(1 - NV * NV), 0, NV);
    // 400 polar by 200 azimuth steps, taken at their midpoints: 80000 samples per entry.
    const int n = 400;
    const double dTheta = pi / 2 / n, dPhi = 2 * pi / (n / 2);
    double A = 0, B = 0;
    for (int i = 0; i < n; ++i) {
        const double theta = (i + 0.5) * dTheta, ct = std::cos(theta), st = std::sin(theta);
        const double d = 1 - ct * ct + ct * ct * alpha2;
        const double D = alpha2 / (pi * d * d);
        for (int j = 0; j < n / 2; ++j) {
            const double phi = (j + 0.5) * dPhi;
            const glm::dvec3 H(st * std::cos(phi), st * std::sin(phi), ct);
            // NL is the z of V mirrored about H, 2 (V.H) H - V, so no light vector has to be
            // built.
            const double VH = glm::dot(V, H), NL = 2 * VH * ct - NV;
            if (VH <= 0 || NL <= 0) continue;
            // Height-correlated Smith masking: 0.5 / lambda is the visibility term, with the 4 NL
            // NV of the microfacet formula already divided out.
            const double lambda = NL * std::sqrt(alpha2 + NV * NV * (1 - alpha2)) + NV * std::sqrt(alpha2 + NL * NL * (1 - alpha2));
            // Light directions per half vector: d(omega_l) = 4 VH d(omega_h).
            const double f = D * 0.5 / lambda * NL * 4 * VH * st * dTheta * dPhi;
            // Schlick's Fresnel is f0 (1 - Fc) + Fc, so splitting by Fc lets f0 leave the
            // integral: the result is f0 * A + B.
            const double Fc = std::pow(1 - VH, 5);
            A += (1 - Fc) * f;
            B += Fc * f;
        }
    }
    return {A, B};
}

TEST(PbrBrdf, DfgTableMatchesQuadrature) {
    // i / 63 and j / 63 fall on the nodes of the 64 by 64 table, so entries are compared without
    // blending.
    for (int i : {6, 20, 32, 50, 63})
        for (int j : {13, 25, 40, 63}) {
            // The table holds 128 samples per entry, the quadrature far more.
            const auto [A, B] = PbrBrdf::environmentDFG(i / 63.0f, j / 63.0f);
            const auto [a, b] = dfgByQuadrature(i / 63.0, j / 63.0);
            EXPECT_NEAR(A, a, 0.025) << i << "," << j;
            EXPECT_NEAR(B, b, 0.005) << i << "," << j;
        }
}

TEST(PbrBrdf, DfgLookupClampsAndBlends) {
    const DfgTable table = dfgTable();
    // Roughness picks the row and N.V the column: (-1, 0) clamps to entry 0 and (2, 1) to 63 * 64
    // + 63 = 4095.
    EXPECT_EQ(PbrBrdf::environmentDFG(-1.0f, 0.0f).first, table[0][0]);
    EXPECT_EQ(PbrBrdf::environmentDFG(2.0f, 1.0f).second, table[63 * 64 + 63][1]);
    const float mid = PbrBrdf::environmentDFG(10.5f / 63.0f, 20.0f / 63.0f).first;
    EXPECT_NEAR(mid, (table[20 * 64 + 10][0] + table[20 * 64 + 11][0]) / 2, 1e-5f);
}

TEST(PbrBrdf, TableIsBuiltOnceForConcurrentCallers) {
    std::vector<std::thread> threads;
    std::vector<float> results(8);
    // The vector is sized beforehand and each thread writes its own element, so the writes need no
    // lock.
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { results[t] = PbrBrdf::environmentDFG(0.5f, 0.5f).first; });
    for (auto& t : threads) t.join();
    for (float r : results) EXPECT_EQ(r, results[0]);
}

TEST(PbrBrdf, Direct) {
    PbrBrdf brdf{glm::vec3(0.5f), glm::vec3(0.04f), 0.0f, 0.5f};
    const glm::vec3 N(0, 0, 1);
    EXPECT_EQ(brdf.direct(N, N, glm::vec3(0, 0, -1)), glm::vec3(0.0f));  // light below
    EXPECT_EQ(brdf.direct(N, glm::vec3(0, 0, -1), N), glm::vec3(0.0f));  // viewer below
    // Normal incidence: D = 1 / (pi a2), Vis = 1 / 4, F = f0.
    const float alpha2 = 0.0625f;
    const float D = 1.0f / (3.1415927f * alpha2);
    const float vis = 0.25f;  // 0.5 / (NL + NV)
    // 0.96 * 0.5 / pi = 0.1528 of diffuse plus 0.04 * 5.093 * 0.25 = 0.0509 of specular, about
    // 0.2037. The share that f0 reflects is taken from the diffuse part.
    const float expected = (1.0f - 0.04f) * 0.5f / 3.1415927f + 0.04f * D * vis;
    const glm::vec3 got = brdf.direct(N, N, N);
    EXPECT_NEAR(got.x, expected, 1e-5f);
    // A pure metal has no diffuse part: black base colour leaves only the specular term.
    PbrBrdf metal{glm::vec3(0.0f), glm::vec3(1.0f), 1.0f, 0.5f};
    EXPECT_NEAR(metal.direct(N, N, N).x, D * vis, 1e-4f);
}

}  // namespace
}  // namespace vr

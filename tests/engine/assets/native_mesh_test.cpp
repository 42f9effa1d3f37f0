// Native mesh payloads: their checks in order, groups, attributes and motion.
#include "engine/assets/assets.h"

#include "core/error.h"
#include "engine/assets/native_mesh.h"
#include "engine_package.h"
#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace vr {
namespace {
using Json = nlohmann::json;
using test::Package;

// A package whose asset "mesh" holds `payload`.
std::unique_ptr<Assets> assetsWith(const Json& payload) {
    // The package object lives only until return, so whatever the tests read afterwards has to be
    // held by the returned Assets. Loading happens in its constructor, which is why the refusal
    // tests can simply call this function and expect it to throw.
    Package package;
    package.addAsset("mesh", "mesh", "meshes/mesh.json", payload.dump());
    return std::make_unique<Assets>(package.root(), package.scene);
}

std::string floatBytes(const std::vector<float>& values) {
    // Four bytes go to each float, copied in the host's own byte order, so 36 floats become 144
    // bytes.
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TEST(NativeMesh, OneTriangleGivesOneMeshOfThreeVertices) {
    auto assets = assetsWith(test::trianglePayload());
    const auto& meshes = assets->nativeMeshes().at("mesh");
    // This has to stop the test on failure, because the lines below index the first mesh.
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0]->vertexCount(), 3u);
    ASSERT_EQ(meshes[0]->triangles.size(), 1u);
    EXPECT_EQ(meshes[0]->triangles[0], (std::array<std::uint32_t, 3>{0, 1, 2}));
    EXPECT_TRUE(meshes[0]->meshScene);
    const Mesh& m = *meshes[0];
    EXPECT_EQ(m.positions[1], glm::vec3(1, 0, 0));
    EXPECT_EQ(m.normals, std::vector<glm::vec3>(3, glm::vec3(0, 0, 1)));
    EXPECT_EQ(m.uv0[1], glm::vec2(1, 0));
    EXPECT_TRUE(m.hasUvSet(0));
    EXPECT_FALSE(m.hasUvSet(1));
    EXPECT_TRUE(m.uv1.empty());
    EXPECT_TRUE(m.tangents.empty());
    EXPECT_TRUE(assets->nativeMotions().empty());
}

TEST(NativeMesh, GroupsRemapTheirVerticesInOrderOfFirstUse) {
    Json payload = test::trianglePayload();
    // Five vertices are listed, but the indices below name only 0 to 3, so the last one, (5, 5,
    // 5), must not reach a mesh.
    payload["positions"] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 5, 5, 5};
    // The attributes of the plain triangle cover three vertices and would fail the length check
    // against five positions. Null leaves them out.
    payload["normals"] = nullptr;
    payload["uv0"] = nullptr;
    payload["indices"] = {0, 1, 2, 2, 1, 3};

    // Reading 0, 1, 2, 2, 1, 3 in order meets the sources 0, 1, 2 and then 3 for the first time,
    // so the mesh numbering here equals the source numbering.
    payload["groups"] = {{{"start", 0}, {"count", 6}, {"materialSlot", 0}}};
    auto one = assetsWith(payload);
    const Mesh& whole = *one->nativeMeshes().at("mesh")[0];
    ASSERT_EQ(whole.vertexCount(), 4u);  // source vertex 4 is never used
    EXPECT_EQ(whole.positions[3], glm::vec3(1, 1, 0));
    EXPECT_TRUE(whole.normals.empty());

    // Split in two, the second group reads only 2, 1, 3. Its numbering starts afresh: source 2
    // becomes 0, source 1 stays 1 and source 3 becomes 2, so its triangle is again 0, 1, 2.
    payload["groups"] = {{{"start", 0}, {"count", 3}, {"materialSlot", 0}},
                         {{"start", 3}, {"count", 3}, {"materialSlot", 1}}};
    auto two = assetsWith(payload);
    const Mesh& second = *two->nativeMeshes().at("mesh")[1];
    ASSERT_EQ(second.vertexCount(), 3u);
    EXPECT_EQ(second.positions[0], glm::vec3(0, 1, 0));  // source 2
    EXPECT_EQ(second.positions[1], glm::vec3(1, 0, 0));  // source 1
    EXPECT_EQ(second.positions[2], glm::vec3(1, 1, 0));  // source 3
    EXPECT_EQ(second.triangles[0], (std::array<std::uint32_t, 3>{0, 1, 2}));
}

TEST(NativeMesh, AnUnusedVertexIsNeverConverted) {
    Json payload = test::trianglePayload();
    // 1e39 is a finite double but lies beyond the float maximum of about 3.4e38, so converting it
    // would be refused. It belongs to vertex 3, which no index names. Two more numbers complete
    // that vertex and keep the positions a whole multiple of three.
    payload["positions"].push_back(1e39);
    payload["positions"].push_back(0);
    payload["positions"].push_back(0);
    payload["normals"] = nullptr;
    payload["uv0"] = nullptr;
    EXPECT_NO_THROW(assetsWith(payload));
}

TEST(NativeMesh, IndicesWrittenAsWholeFloatsAreRead) {
    Json payload = test::trianglePayload();
    // Parsing text with decimal points makes the library store floating-point numbers, where a
    // plain list of integers would be stored as integers. The dump keeps the ".0", so the loader
    // meets them as floats too.
    payload["indices"] = Json::parse("[0.0, 1.0, 2.0]");
    EXPECT_EQ(assetsWith(payload)->nativeMeshes().at("mesh")[0]->triangles[0][2], 2u);
}

// One way to spoil a valid payload, with the error it must cause. A null message means that only
// the error code is compared.
struct PayloadCase {
    const char* name;
    std::function<void(Json&)> mutate;
    const char* code;
    const char* message;
};

TEST(NativeMesh, RefusesEachFaultWithItsError) {
    const std::vector<PayloadCase> cases = {
        {"not a payload", [](Json& p) { p.erase("groups"); }, "SCHEMA_INVALID", nullptr},
        {"positions not whole vertices", [](Json& p) { p["positions"].push_back(0); }, "PACKAGE_INVALID",
         "Invalid native mesh dimensions"},
        {"more than 65,536 groups",
         [](Json& p) { p["groups"] = Json(std::vector<Json>(65'537, p["groups"][0])); }, "PACKAGE_INVALID",
         "Invalid native mesh dimensions"},
        {"indices not whole triangles", [](Json& p) { p["indices"].push_back(0); }, "PACKAGE_INVALID",
         "Invalid native mesh dimensions"},
        {"normals one vertex long", [](Json& p) { for (int i = 0; i < 3; ++i) p["normals"].push_back(0); },
         "PACKAGE_INVALID", "Invalid native mesh attribute length"},
        {"tangents short", [](Json& p) { p["tangents"] = {0, 0, 0, 1}; }, "PACKAGE_INVALID",
         "Invalid native mesh attribute length"},
        {"index equal to the vertex count", [](Json& p) { p["indices"][2] = 3; }, "PACKAGE_INVALID",
         "Native mesh index out of bounds"},
        {"index 2^53 - 1", [](Json& p) { p["indices"][2] = 9007199254740991ull; }, "PACKAGE_INVALID",
         "Native mesh index out of bounds"},
        {"group after a gap",
         [](Json& p) {
             // The positions still make three vertices, so every one of the nine indices is in
             // range and the index check passes. What remains is the gap: the first group ends at
             // 3 and the next starts at 6.
             p["positions"] = Json(std::vector<double>(9, 0.0));
             p["indices"] = {0, 1, 2, 0, 1, 2, 0, 1, 2};
             p["groups"] = {{{"start", 0}, {"count", 3}, {"materialSlot", 0}},
                            {{"start", 6}, {"count", 3}, {"materialSlot", 0}}};
         },
         "PACKAGE_INVALID", "Invalid native mesh groups"},
        {"group of four", [](Json& p) { p["groups"][0]["count"] = 4; }, "PACKAGE_INVALID",
         "Invalid native mesh groups"},
        {"group past the end", [](Json& p) { p["groups"][0]["count"] = 6; }, "PACKAGE_INVALID",
         "Invalid native mesh groups"},
        {"position beyond float range", [](Json& p) { p["positions"][4] = 1e39; }, "PACKAGE_INVALID",
         "Nonfinite native mesh attribute"},
        {"uv beyond float range", [](Json& p) { p["uv0"][5] = -1e300; }, "PACKAGE_INVALID",
         "Nonfinite native mesh attribute"},
        {"no groups", [](Json& p) { p["groups"] = Json::array(); }, "PACKAGE_INVALID",
         "Native mesh groups do not cover indices"},
        {"groups short of the end",
         [](Json& p) {
             // The one group still covers only the first three of what are now six indices. It is
             // valid in itself, so the fault shows only once all groups have been walked.
             p["indices"] = {0, 1, 2, 0, 1, 2};
         },
         "PACKAGE_INVALID", "Native mesh groups do not cover indices"},
    };
    // Each case starts from a fresh payload, so no change carries over to the next one.
    for (const PayloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json payload = test::trianglePayload();
        c.mutate(payload);
        try {
            assetsWith(payload);
            // Recording the failure does not throw, so the remaining cases still run. An exception
            // of a type other than Error is not caught here and fails the whole test.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code, c.code);
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}

// Nine million numbers take about a minute to parse and check without
// optimisation; the bound is the same comparison there.
TEST(NativeMesh, PositionsUpToNineMillionNumbers) {
#ifndef NDEBUG
    // The skip returns from the test at once, so nothing below runs in a build without NDEBUG.
    GTEST_SKIP() << "too slow unoptimised";
#endif
    Json payload = test::trianglePayload();
    payload["normals"] = nullptr;
    payload["uv0"] = nullptr;
    // Nine million numbers are three million vertices, exactly at the limit. The indices still
    // name three of them, hence a mesh of three vertices.
    payload["positions"] = Json(std::vector<double>(9'000'000, 0.0));
    EXPECT_EQ(assetsWith(payload)->nativeMeshes().at("mesh")[0]->vertexCount(), 3u);
    // Adding three numbers instead of one keeps the vertices whole, so the refusal can come only
    // from the size limit and not from the multiple-of-three check.
    payload["positions"] = Json(std::vector<double>(9'000'003, 0.0));
    test::expectError([&] { assetsWith(payload); }, "PACKAGE_INVALID", "Invalid native mesh dimensions");
}

// The loaded meshes go with the device (the leak checker sees any that stay).
TEST(NativeMesh, LaterFailureReleasesLoadedMeshes) {
    Package package;
    package.addAsset("mesh", "mesh", "mesh.json", test::trianglePayload(4, 2).dump());
    package.addAsset("late", "binary", "late.bin", "abc")["sha256"] = std::string(64, '0');
    // The mesh stands before the asset with the wrong hash, so the failure comes after it has
    // loaded. The constructor throws, which means the destructor of Assets never runs: only
    // members already constructed are destroyed, and they must free the mesh.
    test::expectError([&] { Assets(package.root(), package.scene); }, "SOURCE_HASH_MISMATCH",
                      "Resource bytes do not match");
}

TEST(NativeMesh, FiniteAtConvertsOrRefuses) {
    // The last number is stored as an integer, so reading it also covers conversion from a whole
    // number.
    const Json numbers = {1.5, 1e39, 3};
    EXPECT_EQ(finiteAt(numbers, 0), 1.5f);
    EXPECT_EQ(finiteAt(numbers, 2), 3.0f);
    test::expectError([&] { finiteAt(numbers, 1); }, "PACKAGE_INVALID", "Nonfinite native mesh attribute");
}

// A package whose mesh has motion over `samples` samples from asset "motion".
struct MotionPackage {
    // Each sample is 18 floats: nine counting up from s * 10, then (0, 0, 2) three times. Two
    // samples therefore make 36 floats, or 144 bytes. With motionFirst the motion asset is listed
    // before the mesh that refers to it, otherwise after it.
    explicit MotionPackage(std::uint64_t samples = 2, bool motionFirst = false) {
        payload = test::trianglePayload();
        payload["motion"] = {{"assetId", "motion"}, {"samples", samples}, {"rate", 2}};
        std::vector<float> values;
        for (std::uint64_t s = 0; s < samples; ++s) {
            for (int i = 0; i < 9; ++i) values.push_back(static_cast<float>(s * 10 + i));
            for (int i = 0; i < 9; ++i) values.push_back(i % 3 == 2 ? 2.0f : 0.0f);
        }
        motionBytes = floatBytes(values);
        if (motionFirst) package.addAsset("motion", "binary", "motion.bin", motionBytes);
        package.addAsset("mesh", "mesh", "mesh.json", payload.dump());
        if (!motionFirst) package.addAsset("motion", "binary", "motion.bin", motionBytes);
    }
    // Returns a reference into the scene, so an edit counts only if made before Assets is
    // constructed. After its id has been changed the entry can't be found again, and a second call
    // throws.
    Json& motionAsset() {
        for (Json& a : package.scene["assets"])
            if (a["id"] == "motion") return a;
        throw std::logic_error("no motion asset");
    }
    Package package;
    // The constructor has already written this payload to the package. Changing it later does not
    // alter that file, so tests that edit it build a second package from the result.
    Json payload;
    std::string motionBytes;
};

TEST(NativeMesh, MotionIsStoredWithEachGroupsSourceIndices) {
    MotionPackage m;
    Assets assets(m.package.root(), m.package.scene);
    const NativeMotion& motion = assets.nativeMotions().at("mesh");
    EXPECT_EQ(motion.samples, 2u);
    EXPECT_EQ(motion.floatsPerSample, 9u);
    EXPECT_EQ(motion.rate, 2.0);
    EXPECT_EQ(motion.lastFrame, -1.0);
    // 2 samples of 18 floats at 4 bytes each. The 18 are twice floatsPerSample, since a sample
    // holds two runs of nine.
    EXPECT_EQ(motion.bytes.size(), 144u);
    EXPECT_EQ(motion.sourceIndices, (std::vector<std::vector<std::uint64_t>>{{0, 1, 2}}));
}

TEST(NativeMesh, RefusesMotionThatDoesNotFit) {
    // These edits touch only the catalogue entry, while the files stay intact. The length of 145
    // is one more than the 144 bytes the motion needs, and the renamed id leaves the mesh naming
    // an asset that isn't there.
    const std::vector<std::pair<const char*, std::function<void(MotionPackage&)>>> cases = {
        {"catalogued one byte long", [](MotionPackage& m) { m.motionAsset()["byteLength"] = 145; }},
        {"of kind image", [](MotionPackage& m) { m.motionAsset()["kind"] = "image"; }},
        {"missing", [](MotionPackage& m) { m.motionAsset()["id"] = "other"; }},
    };
    for (const auto& [name, mutate] : cases) {
        SCOPED_TRACE(name);
        MotionPackage m;
        mutate(m);
        test::expectError([&] { Assets(m.package.root(), m.package.scene); }, "PACKAGE_INVALID",
                          "Invalid native mesh motion asset");
    }
    {
        SCOPED_TRACE("null normals");
        MotionPackage m;
        // The motion bytes and their length still fit, so the absent normals are the only thing
        // left to refuse.
        m.payload["normals"] = nullptr;
        Package package;
        package.addAsset("mesh", "mesh", "mesh.json", m.payload.dump());
        package.addAsset("motion", "binary", "motion.bin", m.motionBytes);
        test::expectError([&] { Assets(package.root(), package.scene); }, "PACKAGE_INVALID",
                          "Invalid native mesh motion asset");
    }
    {
        // 121 samples of 108,330 floats: 8 bytes each come to just over 100 MiB.
        SCOPED_TRACE("beyond 100 MiB");
        MotionPackage m;
        Json& payload = m.payload;
        // 108,330 numbers are 36,110 whole vertices, and the normals get the same length, so the
        // mesh itself passes its dimension and attribute checks.
        payload["positions"] = Json(std::vector<double>(108'330, 0.0));
        payload["normals"] = payload["positions"];
        payload["uv0"] = nullptr;
        // 121 * 108,330 * 8 is 104,863,440 bytes, against 104,857,600 in 100 MiB; 120 samples
        // would stay below. The catalogued length below is set to that same product, so a length
        // mismatch can't be the cause, although the file itself holds just 144 bytes.
        payload["motion"]["samples"] = 121;
        Package package;
        package.addAsset("mesh", "mesh", "mesh.json", payload.dump());
        package.addAsset("motion", "binary", "motion.bin", m.motionBytes)["byteLength"] = 121ull * 108'330 * 8;
        test::expectError([&] { Assets(package.root(), package.scene); }, "PACKAGE_INVALID",
                          "Invalid native mesh motion asset");
    }
}

TEST(NativeMesh, MotionBytesAreCheckedWhereverTheyStand) {
    // Both orders must detect the change, but in different places: the message is the general
    // resource one when the motion is listed first, and the mesh's own one when it comes later.
    for (bool motionFirst : {false, true}) {
        SCOPED_TRACE(motionFirst);
        MotionPackage m(2, motionFirst);
        std::string changed = m.motionBytes;
        // Flipping one bit keeps the length the same, so only the hash can tell the bytes apart.
        changed[0] ^= 1;
        // Only the file is replaced. The catalogue in the scene keeps describing the bytes that
        // were first added.
        test::writeFile(m.package.root() / "motion.bin", changed);
        test::expectError([&] { Assets(m.package.root(), m.package.scene); }, "SOURCE_HASH_MISMATCH",
                          motionFirst ? "Resource bytes do not match" : "Native mesh motion bytes do not match");
    }
}

}  // namespace
}  // namespace vr

// The catalogue loads several assets at once, yet fails as loading one asset
// after another in catalogue order would.
#include "engine/assets/assets.h"

#include "core/error.h"
#include "engine_package.h"
#include "support/expect_error.h"
#include "support/glb_builder.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <thread>

namespace vr {
namespace {
using Json = nlohmann::json;

// Catalogue entries, each failing in its own way (or not at all); the
// first is slow to fail, the others fail at once.
enum class Entry {
    valid,          // a native mesh that loads
    lateNonfinite,  // a large mesh whose last group holds a position beyond float range
    badDigest,      // a file that does not match its catalogue digest
    badGroups,      // a native mesh whose second group leaves a gap
    glbExtension,   // a GLB that requires an unsupported extension
    brokenJson,     // a native mesh payload that is no JSON text
};

struct Failure {
    const char* code;
    const char* message;
};

Failure failureOf(Entry entry) {
    switch (entry) {
        case Entry::lateNonfinite: return {"PACKAGE_INVALID", "Nonfinite native mesh attribute"};
        case Entry::badDigest: return {"SOURCE_HASH_MISMATCH", "Resource bytes do not match"};
        case Entry::badGroups: return {"PACKAGE_INVALID", "Invalid native mesh groups"};
        case Entry::glbExtension: return {"CAPABILITY_UNSUPPORTED", "Required glTF extension: EXT_meshopt_compression"};
        case Entry::brokenJson: return {"SCHEMA_INVALID", ""};
        case Entry::valid: break;
    }
    return {"", ""};
}

const std::string& lateNonfinitePayload() {
    static const std::string text = [] {
        Json payload = test::gridPayload(150, 64);
        const std::uint64_t lastStart = payload["groups"].back()["start"].get<std::uint64_t>();
        payload["positions"][3 * payload["indices"][lastStart].get<std::size_t>()] = 1e39;
        return payload.dump();
    }();
    return text;
}

void add(test::Package& package, Entry entry, std::size_t i) {
    const std::string id = "asset" + std::to_string(i);
    switch (entry) {
        case Entry::valid:
            package.addAsset(id, "mesh", id + ".json", test::trianglePayload(4, 2).dump());
            return;
        case Entry::lateNonfinite: package.addAsset(id, "mesh", id + ".json", lateNonfinitePayload()); return;
        case Entry::badDigest:
            package.addAsset(id, "binary", id + ".bin", "abc")["sha256"] = std::string(64, '0');
            return;
        case Entry::badGroups: {
            Json payload = test::trianglePayload(3, 3);
            payload["groups"][1]["start"] = 6;
            package.addAsset(id, "mesh", id + ".json", payload.dump());
            return;
        }
        case Entry::glbExtension: {
            test::GlbBuilder b;
            b.addMeshNode({{"POSITION", b.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3")}});
            b.json["extensionsRequired"] = {"EXT_meshopt_compression"};
            b.json["extensionsUsed"] = {"EXT_meshopt_compression"};
            package.addAsset(id, "glb", id + ".glb", b.glb());
            return;
        }
        case Entry::brokenJson: package.addAsset(id, "mesh", id + ".json", "{\"positions\": [0, 0,"); return;
    }
}

TEST(CatalogueLoading, TheFirstFailureInCatalogueOrderIsReported) {
    using enum Entry;
    const std::vector<std::vector<Entry>> catalogues = {
        {lateNonfinite, badDigest},
        {badDigest, lateNonfinite},
        {valid, lateNonfinite, glbExtension, badGroups},
        {valid, valid, glbExtension, lateNonfinite, badDigest},
        {lateNonfinite, brokenJson, badGroups, glbExtension, badDigest},
        {valid, badGroups, lateNonfinite, brokenJson},
        {brokenJson, lateNonfinite, valid},
        {valid, valid, valid, lateNonfinite},
    };
    const std::size_t hardware = std::max(2u, std::thread::hardware_concurrency());
    for (const std::vector<Entry>& catalogue : catalogues) {
        test::Package package;
        for (std::size_t i = 0; i < catalogue.size(); ++i) add(package, catalogue[i], i);
        Failure expected{"", ""};
        for (Entry entry : catalogue)
            if (failureOf(entry).code[0] != '\0') {
                expected = failureOf(entry);
                break;
            }
        for (std::size_t threads : {std::size_t{1}, hardware}) {
            SCOPED_TRACE(package.scene["assets"].dump().substr(0, 200) + " on " + std::to_string(threads));
            const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
            for (int repeat = 0; repeat < 3; ++repeat) {
                try {
                    Assets assets(package.root(), package.scene);
                    ADD_FAILURE() << "no error";
                } catch (const Error& e) {
                    EXPECT_EQ(e.code, expected.code);
                    if (expected.message[0] != '\0') {
                        EXPECT_STREQ(e.what(), expected.message);
                    }
                }
            }
        }
    }
}

// Assets loaded at once each keep their own results under their own id.
TEST(CatalogueLoading, ACatalogueThatLoadsKeepsEveryAssetUnderItsId) {
    test::Package package;
    for (std::size_t i = 0; i < 6; ++i) add(package, Entry::valid, i);
    test::GlbBuilder b;
    b.addMeshNode({{"POSITION", b.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3")}});
    package.addAsset("model", "glb", "model.glb", b.glb());
    const Assets assets(package.root(), package.scene);
    ASSERT_EQ(assets.nativeMeshes().size(), 6u);
    for (const auto& [id, meshes] : assets.nativeMeshes()) {
        ASSERT_EQ(meshes.size(), 2u) << id;
        EXPECT_EQ(meshes[1]->positions[0], glm::vec3(2, 0, 0)) << id;  // the third triangle's first corner
        EXPECT_TRUE(meshes[1]->meshScene);
    }
    EXPECT_EQ(assets.glbAssets().count("model"), 1u);
}

}  // namespace
}  // namespace vr

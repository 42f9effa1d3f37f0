// inspect: an import evaluated once, its failures as reports.
#include "engine/job/job.h"

#include "core/error.h"
#include "core/schema.h"
#include "engine/render/render.h"
#include "scene/glb_import_support.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

using Json = nlohmann::json;
using test::GlbBuilder;
using test::GlbPackage;

// Deeper than any stack would hold for a recursive walk (the program's
// corpus test takes 200,000).
TEST(GlbImport, DeepChainsImport) {
    GlbBuilder b;
    test::addTriangle(b);
    const int depth = 50000;
    for (int i = 1; i < depth; ++i) {
        b.json["nodes"][i - 1]["children"] = {i};
        b.json["nodes"].push_back({{"translation", {0, 0, 1e-3}}});
    }
    b.json["nodes"][depth - 1]["mesh"] = 0;
    GlbPackage p(b);
    const Json report = inspect(p.package.root(), p.package.scene);
    EXPECT_EQ(report["success"], true);
    EXPECT_EQ(report["idMap"].size(), std::size_t(depth + 2));
}

TEST(Inspect, FailuresBecomeReportsWithOneError) {
    GlbBuilder b;
    test::addTriangle(b);
    b.json["extensionsRequired"] = {"KHR_draco_mesh_compression"};
    b.json["extensionsUsed"] = {"KHR_draco_mesh_compression"};
    GlbPackage p(b);
    const Json report = inspect(p.package.root(), p.package.scene);
    validate("ImportReport", report);
    EXPECT_EQ(report, failedImportReport(Error("CAPABILITY_UNSUPPORTED", "Required glTF extension: KHR_draco_mesh_compression")));

    Json scene = p.package.scene;
    scene["nodes"][0]["visible"] = "yes";
    const Json schema = inspect(p.package.root(), scene);
    EXPECT_EQ(schema["errors"][0]["code"], "SCHEMA_INVALID");
    EXPECT_EQ(schema["errors"][0]["sourcePointer"], "/nodes/0/visible");
}

TEST(Inspect, SceneWithoutGlbSucceedsEmpty) {
    test::Package package;
    const Json report = inspect(package.root(), package.scene);
    EXPECT_EQ(report, initialImportReport());
}

}  // namespace
}  // namespace vr

// inspect: an import evaluated once, its failures as reports.
#include "engine/job/job.h"

#include "core/error.h"
#include "core/schema.h"
#include "engine/render/render.h"
#include "core/occurrence_id.h"
#include "scene/glb_import_support.h"
#include "support/fixtures.h"
#include "support/tiny_png.h"
#include "traced_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

// inspect's engine makes no meshes for rays, yet its report, or its one
// error, is the one a render's engine gives for the same package.
TEST(Inspect, ReportsWhatATracedEvaluationReports) {
    auto expectTracedReport = [](const std::string& name, const test::Package& package) {
        SCOPED_TRACE(name);
        EXPECT_EQ(inspect(package.root(), package.scene), test::tracedImportReport(package.root(), package.scene));
    };
    using Fault = test::PrimitiveFault;
    const Fault faults[] = {Fault::none,      Fault::lines,       Fault::noPosition,
                            Fault::nanNormal, Fault::fourIndices, Fault::wideUvBeforeNanPosition};
    for (Fault first : faults)
        for (Fault second : faults) {
            GlbPackage p(test::twoPrimitives(first, second), 2);
            p.addRoot("again", 2);  // a second instance of the same meshes
            expectTracedReport("faults " + std::to_string(int(first)) + ", " + std::to_string(int(second)), p.package);
        }
    {
        // A hidden root is walked without reading its meshes.
        GlbPackage p(test::twoPrimitives(Fault::nanNormal, Fault::none), 2);
        p.node("inst")["visible"] = false;
        expectTracedReport("hidden root", p.package);
    }
    {
        // The material's texture wants a coordinate set the mesh lacks.
        GlbPackage p(test::twoPrimitives(Fault::none, Fault::none), 2);
        p.package.addAsset("skin", "image", "assets/skin.png", test::onePixelPng());
        Json material = test::validScene()["materials"][0];
        material["id"] = "textured";
        material["baseMap"]["assetId"] = "skin";
        material["baseMap"]["texCoord"] = 1;
        p.package.scene["materials"] = {material};
        const std::string node = nodeId("inst", p.digest(), "/nodes/1");
        p.node("inst")["materialOverrides"] = {{{"primitiveOccurrenceId", primitiveId(node, "/meshes/1/primitives/0")},
                                                {"materialId", "textured"},
                                                {"outline", nullptr}}};
        expectTracedReport("texture coordinate set missing", p.package);
    }
    for (bool nanAtStart : {false, true}) {
        // Native motion read at the start of the timeline.
        test::Package package;
        Json payload = test::trianglePayload(2, 2);
        payload["motion"] = {{"assetId", "motion"}, {"samples", 2}, {"rate", 1}};
        std::vector<float> values(2 * 2 * 18, 0.5f);
        if (nanAtStart) values[4] = std::nanf("");
        package.addAsset("mesh", "mesh", "mesh.json", payload.dump());
        package.addAsset("motion", "binary", "motion.bin", test::bytesOf(values));
        package.addMeshNode("native", "mesh");
        expectTracedReport(nanAtStart ? "native motion not finite" : "native motion", package);
    }
}

TEST(Inspect, SceneWithoutGlbSucceedsEmpty) {
    test::Package package;
    const Json report = inspect(package.root(), package.scene);
    EXPECT_EQ(report, initialImportReport());
}

}  // namespace
}  // namespace vr

/*
 * Checks how an import report is started, filled and turned into a failure, and holds the results
 * against the ImportReport schema. A report is a JSON value, and an index kept beside it remembers
 * what has been recorded, so the same pair must be passed along for repeats to be recognised.
 * Issues reach the report as they are recorded, while mappings gather in the index until
 * `writeMappings` appends those not yet written. The tests repeat records and writes to show that
 * neither adds an entry twice.
 */
#include "engine/assets/import_report.h"

#include "core/schema.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

using Json = nlohmann::json;

// 64 hexadecimal digits, the length of a SHA-256 in text form.
const std::string digest(64, 'a');

TEST(ImportReport, StartsAsASuccessWithTheTwoExtensions) {
    const Json report = initialImportReport();
    validate("ImportReport", report);
    EXPECT_EQ(report["success"], true);
    EXPECT_EQ(report["supportedExtensions"], Json({"KHR_materials_unlit", "KHR_texture_transform"}));
}

TEST(ImportReport, FailureKeepsOnlyTheErrorWithItsPointer) {
    const Json withPointer = failedImportReport(Error("SCHEMA_INVALID", "Schema mismatch at /nodes/0/visible", "/nodes/0/visible"));
    validate("ImportReport", withPointer);
    EXPECT_EQ(withPointer["errors"], Json::parse(R"([{"assetSha256":null,"code":"SCHEMA_INVALID",
        "message":"Schema mismatch at /nodes/0/visible","sourcePointer":"/nodes/0/visible"}])"));
    // A failed report lists no extensions, unlike the initial report, which names two.
    EXPECT_EQ(withPointer["supportedExtensions"], Json::array());
    // An error built without a pointer still yields the member, with null as its value.
    const Json withoutPointer = failedImportReport(Error("PACKAGE_INVALID", "GLB parse failed"));
    EXPECT_TRUE(withoutPointer["errors"][0]["sourcePointer"].is_null());
    EXPECT_EQ(withoutPointer["success"], false);
}

TEST(ImportReport, EqualIssuesAreListedOnceInFirstOrder) {
    Json report = initialImportReport();
    ImportReportIndex index;
    for (int pass = 0; pass < 3; ++pass) {
        recordIssue(report, index, "warnings", "PBR_TO_TOON_METALNESS", "/materials/0/pbrMetallicRoughness/metallicFactor",
                    digest, "Retained for PBR; ignored by legacy direct/toon shading");
        recordIssue(report, index, "warnings", "PBR_TO_TOON_AO", "/materials/0/occlusionTexture", digest,
                    "AO is not applied");
    }
    // Six calls leave two entries: passes two and three find both issues in the index.
    ASSERT_EQ(report["warnings"].size(), 2u);
    EXPECT_EQ(report["warnings"][0]["code"], "PBR_TO_TOON_METALNESS");
    EXPECT_EQ(report["warnings"][1]["code"], "PBR_TO_TOON_AO");
    EXPECT_EQ(report["success"], true);
    validate("ImportReport", report);
}

TEST(ImportReport, AnErrorFailsTheReportEvenWhenAlreadyListed) {
    Json report = initialImportReport();
    ImportReportIndex index;
    recordIssue(report, index, "errors", "PACKAGE_INVALID", "", "", "GLB parse failed");
    // Setting success back to true by hand shows that the repeated error below clears it again
    // although the list does not grow.
    report["success"] = true;
    recordIssue(report, index, "errors", "PACKAGE_INVALID", "", "", "GLB parse failed");
    EXPECT_EQ(report["errors"].size(), 1u);
    EXPECT_EQ(report["success"], false);
    // The digest and pointer were passed as empty strings, which the report stores as null.
    EXPECT_TRUE(report["errors"][0]["assetSha256"].is_null());
    EXPECT_TRUE(report["errors"][0]["sourcePointer"].is_null());
}

TEST(ImportReport, MappingsDifferingInOneMemberAreBothKept) {
    Json report = initialImportReport();
    ImportReportIndex index;
    const Mapping node{digest, "/nodes/0", "root", "n_1", "n_1", "node"};
    Mapping other = node;
    other.instanceRootId = "root2";
    // Equal texts split differently between members are different entries.
    const Mapping shifted{digest, "/nodes/0r", "oot", "n_1", "n_1", "node"};
    // `shifted` differs from `node` in where the text is split: "/nodes/0r" + "oot" and "/nodes/0"
    // + "root" join to the same string, so comparing joined members would merge the two.
    recordMapping(index, node);
    recordMapping(index, other);
    recordMapping(index, node);
    // Recording alone leaves the report untouched; the entries appear with the write.
    EXPECT_TRUE(report["idMap"].empty());
    writeMappings(report, index);
    recordMapping(index, shifted);
    recordMapping(index, other);
    // The first write put down two entries, this one appends `shifted` alone, and the next finds
    // nothing new.
    writeMappings(report, index);
    writeMappings(report, index);
    ASSERT_EQ(report["idMap"].size(), 3u);
    EXPECT_EQ(report["idMap"][0], Json::parse(R"({"assetSha256":")" + digest + R"(","instanceRootId":"root",
        "nodeOccurrenceId":"n_1","occurrenceId":"n_1","resourceKind":"node","sourcePointer":"/nodes/0"})"));
    EXPECT_EQ(report["idMap"][1]["instanceRootId"], "root2");
    EXPECT_EQ(report["idMap"][2]["sourcePointer"], "/nodes/0r");
    validate("ImportReport", report);
}

// Many entries, each recorded twice and some with long members: every one
// is kept once, in the order first recorded, whatever the table's size.
TEST(ImportReport, ManyMappingsAreKeptOnceInOrder) {
    Json report = initialImportReport();
    ImportReportIndex index;
    // 3 MiB of text, used as the root of entries 7, 1007, 2007, 3007 and 4007, so long members mix
    // with short ones.
    const std::string longRoot(3 << 20, 'r');
    std::vector<std::string> pointers;
    for (int i = 0; i < 5000; ++i) pointers.push_back("/nodes/" + std::to_string(i));
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 5000; ++i) {
            const std::string_view root = i % 1000 == 7 ? std::string_view(longRoot) : std::string_view("root");
            recordMapping(index, {digest, pointers[i], root, "n_1", "n_1", "node"});
            // Writes at 0, 1500, 3000 and 4500 fall between records, so the index must go on
            // recognising entries already written, also throughout the second pass.
            if (i % 1500 == 0) writeMappings(report, index);
        }
    writeMappings(report, index);
    ASSERT_EQ(report["idMap"].size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
        EXPECT_EQ(report["idMap"][i]["sourcePointer"], pointers[i]);
        // `get_ref` looks at the stored string without copying the long roots.
        const std::size_t rootSize = report["idMap"][i]["instanceRootId"].get_ref<const std::string&>().size();
        EXPECT_EQ(rootSize, i % 1000 == 7 ? longRoot.size() : 4u);
    }
}

}  // namespace
}  // namespace vr

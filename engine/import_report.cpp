/*
 * Builds import reports as plain JSON: an empty successful one to be filled in, or a finished
 * failed one made from a single error. Issues and mappings are added through one helper that looks
 * up their canonical text in a set of ImportReportIndex, so a report must be used with the same
 * index from its first entry on.
 */
#include "engine/import_report.h"

#include "core/canonical.h"

namespace vr {
namespace {

using Json = nlohmann::json;

Json textOrNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

// Entries are flat records of strings and nulls, so equal canonical texts
// mean equal JSON values.
void appendOnce(Json& list, std::unordered_set<std::string>& seen, Json entry) {
    // The text is taken while the entry is still whole; the entry is moved into the list only when
    // its text is new.
    if (seen.insert(jcs(entry)).second) list.push_back(std::move(entry));
}

}  // namespace

Json initialImportReport() {
    return {{"schemaVersion", "0.6.0"},
            {"success", true},
            {"idMap", Json::array()},
            {"warnings", Json::array()},
            {"errors", Json::array()},
            {"supportedExtensions", {"KHR_materials_unlit", "KHR_texture_transform"}}};
}

// Made from the error alone, so warnings and mappings gathered before the failure are not in it.
Json failedImportReport(const Error& error) {
    const Json issue = {{"assetSha256", nullptr},
                        {"code", error.code},
                        {"sourcePointer", textOrNull(error.sourcePointer)},
                        {"message", error.what()}};
    return {{"schemaVersion", "0.6.0"},
            {"success", false},
            {"idMap", Json::array()},
            {"warnings", Json::array()},
            {"errors", Json::array({issue})},
            {"supportedExtensions", Json::array()}};
}

void recordIssue(Json& report, ImportReportIndex& index, const std::string& kind, const std::string& code,
                 const std::string& sourcePointer, const std::string& assetSha256, const std::string& message) {
    Json issue = {{"assetSha256", textOrNull(assetSha256)},
                  {"code", code},
                  {"sourcePointer", textOrNull(sourcePointer)},
                  {"message", message}};
    // Errors and warnings have separate sets, so the same issue can be listed once under each.
    const bool isError = kind == "errors";
    appendOnce(report[kind], isError ? index.errors : index.warnings, std::move(issue));
    if (isError) report["success"] = false;
}

void recordMapping(Json& report, ImportReportIndex& index, Json mapping) {
    appendOnce(report["idMap"], index.idMap, std::move(mapping));
}

}  // namespace vr

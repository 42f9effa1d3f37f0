#include "engine/assets/import_report.h"

namespace vr {
namespace {

using Json = nlohmann::json;

// An entry's member values in schema order, each null or a length-prefixed
// string: equal texts exactly when the (flat) records are equal.
class EntryText {
public:
    EntryText& add(std::optional<std::string_view> value) {
        if (!value) {
            text_ += 'n';
            return *this;
        }
        text_ += std::to_string(value->size());
        text_ += ':';
        text_ += *value;
        return *this;
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

std::optional<std::string_view> textOrNull(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

Json json(std::optional<std::string_view> value) {
    return value ? Json(std::string(*value)) : Json(nullptr);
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

Json failedImportReport(const Error& error) {
    const Json issue = {{"assetSha256", nullptr},
                        {"code", error.code},
                        {"sourcePointer", json(textOrNull(error.sourcePointer))},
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
    const bool isError = kind == "errors";
    const auto digest = textOrNull(assetSha256), pointer = textOrNull(sourcePointer);
    std::string text = EntryText().add(digest).add(code).add(pointer).add(message).take();
    if ((isError ? index.errors : index.warnings).insert(std::move(text)).second)
        report[kind].push_back(
            {{"assetSha256", json(digest)}, {"code", code}, {"sourcePointer", json(pointer)}, {"message", message}});
    if (isError) report["success"] = false;
}

void recordMapping(Json& report, ImportReportIndex& index, const Mapping& m) {
    std::string text = EntryText()
                           .add(m.assetSha256)
                           .add(m.sourcePointer)
                           .add(m.instanceRootId)
                           .add(m.occurrenceId)
                           .add(m.nodeOccurrenceId)
                           .add(m.resourceKind)
                           .take();
    if (!index.idMap.insert(std::move(text)).second) return;
    // Member by member: an initializer list would build and copy a pair array per member.
    Json entry(Json::value_t::object);
    auto& members = entry.get_ref<Json::object_t&>();
    members.emplace("assetSha256", m.assetSha256);
    members.emplace("sourcePointer", m.sourcePointer);
    members.emplace("instanceRootId", m.instanceRootId);
    members.emplace("occurrenceId", m.occurrenceId);
    members.emplace("nodeOccurrenceId", m.nodeOccurrenceId);
    members.emplace("resourceKind", m.resourceKind);
    report["idMap"].push_back(std::move(entry));
}

}  // namespace vr

#pragma once

#include "core/error.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vr {

// Beside each list of an import report, a hash set of its entries' member
// values, so an append tests for an equal entry in constant time instead of
// comparing with every entry listed, and builds no record for one it has.
struct ImportReportIndex {
    std::unordered_set<std::string> idMap, warnings, errors;
};

// One id map entry ("ImportMapping").
struct Mapping {
    std::string_view assetSha256, sourcePointer, instanceRootId, occurrenceId, nodeOccurrenceId, resourceKind;
};

// The report an engine starts with: a success with empty lists and the two
// glTF extensions the import understands.
nlohmann::json initialImportReport();

// The report of an import that ended with `error`; it keeps nothing the
// import had found before.
nlohmann::json failedImportReport(const Error& error);

// Records one "Issue" in the list named `kind` ("warnings" or "errors")
// unless an equal one is there; an empty pointer or digest becomes null.
// Any error, new or not, marks the report as failed.
void recordIssue(nlohmann::json& report, ImportReportIndex& index, const std::string& kind, const std::string& code,
                 const std::string& sourcePointer, const std::string& assetSha256, const std::string& message);

// Appends one id map entry unless an equal one is there.
void recordMapping(nlohmann::json& report, ImportReportIndex& index, const Mapping& mapping);

}  // namespace vr

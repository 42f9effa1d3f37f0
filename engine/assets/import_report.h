#pragma once

#include "core/error.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vr {

// One id map entry ("ImportMapping").
struct Mapping {
    std::string_view assetSha256, sourcePointer, instanceRootId, occurrenceId, nodeOccurrenceId, resourceKind;
};

// The id map entries an import keeps until they become records: the member
// texts of each entry side by side in blocks that never move, found again
// through an open-addressing table of entry numbers. Records made while the
// node walk runs would lie scattered between its passing allocations, and
// then cost several times as much to free as records made one after another.
class MappingList {
public:
    // Keeps `mapping` unless an equal entry is kept; whether it was new.
    bool add(const Mapping& mapping);
    // Appends the entries kept since the last call to `idMap`, in the order
    // they were kept, as "ImportMapping" records.
    void appendNew(nlohmann::json& idMap);

private:
    // `text` copied into the blocks.
    std::string_view store(std::string_view text);
    void growTable();

    struct Entry {
        std::string_view text;  // the members, each as its length, ':' and its bytes
        std::size_t hash;
        std::array<std::string_view, 6> members;  // in `Mapping` order, inside `text`
    };
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;  // the first unused byte of the last block
    std::size_t room_ = 0;  // bytes left after it
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> table_;  // entry number + 1, or 0 for a free slot
    std::size_t appended_ = 0;
    std::string text_;  // the entry being added
};

// Beside each list of an import report, what lets an append test for an
// equal entry in constant time instead of comparing with every entry listed:
// hash sets of the issues' member values, and the id map's kept entries.
struct ImportReportIndex {
    std::unordered_set<std::string> warnings, errors;
    MappingList idMap;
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

// Keeps one id map entry unless an equal one is kept; it reaches the
// report's id map at the next writeMappings.
void recordMapping(ImportReportIndex& index, const Mapping& mapping);
// Appends the id map entries kept since the last call to the report.
void writeMappings(nlohmann::json& report, ImportReportIndex& index);

}  // namespace vr

/*
 * Builds the import report as JSON and keeps equal entries out of it. Issues are compared by a
 * text made of their members and go into the report at once; id map entries gather in a hash table
 * and reach the report when writeMappings runs. A report and its index belong together, since the
 * index alone remembers which entries were seen and how many mappings were already written.
 */
#include "engine/assets/import_report.h"

#include <algorithm>
#include <cstring>

namespace vr {
namespace {

using Json = nlohmann::json;

// An entry's member values in schema order, each null or a length-prefixed
// string: equal texts exactly when the (flat) records are equal.
class EntryText {
public:
    // Room for `members` texts of `size` bytes in all, so the text grows once.
    EntryText(std::size_t members, std::size_t size) { text_.reserve(size + members * 21); }

    // The length prefix keeps member boundaries apart: "ab","c" gives "2:ab1:c" while "a","bc"
    // gives "1:a2:bc". Null gives "n", which no length can start with, so it differs from an empty
    // text, "0:".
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

// The result views `text`, which must outlive it.
std::optional<std::string_view> textOrNull(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

Json json(std::optional<std::string_view> value) {
    return value ? Json(std::string(*value)) : Json(nullptr);
}

}  // namespace

// The extension names match those supportedExtension accepts in glb_asset.cpp; change both
// together.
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

// `kind` is also the key of the report list the entry goes to. Warnings and errors are indexed
// apart, so the same texts can appear once in each.
void recordIssue(Json& report, ImportReportIndex& index, const std::string& kind, const std::string& code,
                 const std::string& sourcePointer, const std::string& assetSha256, const std::string& message) {
    const bool isError = kind == "errors";
    const auto digest = textOrNull(assetSha256), pointer = textOrNull(sourcePointer);
    std::string text = EntryText(4, assetSha256.size() + code.size() + sourcePointer.size() + message.size())
                           .add(digest)
                           .add(code)
                           .add(pointer)
                           .add(message)
                           .take();
    if ((isError ? index.errors : index.warnings).insert(std::move(text)).second)
        report[kind].push_back(
            {{"assetSha256", json(digest)}, {"code", code}, {"sourcePointer", json(pointer)}, {"message", message}});
    if (isError) report["success"] = false;
}

// Returns false when an equal entry is kept. Lookup is by linear probing: it walks from the hash's
// slot to the first empty one, where a new entry then goes.
bool MappingList::add(const Mapping& m) {
    const std::array<std::string_view, 6> members = {m.assetSha256,  m.sourcePointer,     m.instanceRootId,
                                                     m.occurrenceId, m.nodeOccurrenceId, m.resourceKind};
    // Lengths first: equal texts split differently between members differ.
    text_.clear();
    // Where each member begins in the joined text: for "ab","c" the text "2:ab1:c" gives starts 2
    // and 6.
    std::array<std::size_t, 6> starts;
    for (std::size_t k = 0; k < members.size(); ++k) {
        text_ += std::to_string(members[k].size());
        text_ += ':';
        starts[k] = text_.size();
        text_ += members[k];
    }
    const std::size_t hash = std::hash<std::string_view>{}(text_);
    // Keeps the table at most half full, so probing always meets an empty slot. With 64 slots the
    // 33rd entry doubles it. This must come before the slot is computed, as growing moves entries.
    if (2 * (entries_.size() + 1) > table_.size()) growTable();
    const std::size_t mask = table_.size() - 1;
    std::size_t slot = hash & mask;
    for (; table_[slot] != 0; slot = (slot + 1) & mask) {
        // Slots hold the entry's index plus one, because 0 means empty.
        const Entry& kept = entries_[table_[slot] - 1];
        if (kept.hash == hash && kept.text == text_) return false;
    }
    // The members must view the stored copy, not `text_`, which the next add overwrites.
    Entry entry{store(text_), hash, {}};
    for (std::size_t k = 0; k < members.size(); ++k) entry.members[k] = entry.text.substr(starts[k], members[k].size());
    entries_.push_back(entry);
    table_[slot] = static_cast<std::uint32_t>(entries_.size());
    return true;
}

void MappingList::appendNew(Json& idMap) {
    // Same order as `members` in add; the two are matched by position.
    static const std::array<const char*, 6> keys = {"assetSha256",  "sourcePointer",    "instanceRootId",
                                                    "occurrenceId", "nodeOccurrenceId", "resourceKind"};
    auto& list = idMap.get_ref<Json::array_t&>();
    list.reserve(list.size() + (entries_.size() - appended_));
    // `appended_` persists between calls, so a later call writes only entries added since.
    for (; appended_ < entries_.size(); ++appended_) {
        // Member by member: an initializer list would build and copy a pair array per member.
        Json record(Json::value_t::object);
        auto& members = record.get_ref<Json::object_t&>();
        for (std::size_t k = 0; k < keys.size(); ++k) members.emplace(keys[k], entries_[appended_].members[k]);
        list.push_back(std::move(record));
    }
}

std::string_view MappingList::store(std::string_view text) {
    // Blocks large enough that an import of many entries needs few of them.
    constexpr std::size_t blockSize = std::size_t{1} << 20;
    // A text is never split: if 100 bytes are left and 150 are needed, a new block starts and the
    // 100 stay unused. A text larger than a block gets one of its own size. Earlier blocks stay in
    // place, so views into them remain valid.
    if (text.size() > room_) {
        room_ = std::max(blockSize, text.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(room_));
        free_ = blocks_.back().get();
    }
    const std::string_view stored(free_, text.size());
    std::memcpy(free_, text.data(), text.size());
    free_ += text.size();
    room_ -= text.size();
    return stored;
}

void MappingList::growTable() {
    // Starting at 64 and doubling keeps the size a power of two, which the mask needs.
    table_.assign(std::max<std::size_t>(64, 2 * table_.size()), 0);
    const std::size_t mask = table_.size() - 1;
    // Entries are already distinct, so the saved hashes suffice and no texts are compared.
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        std::size_t slot = entries_[e].hash & mask;
        while (table_[slot] != 0) slot = (slot + 1) & mask;
        table_[slot] = static_cast<std::uint32_t>(e + 1);
    }
}

void recordMapping(ImportReportIndex& index, const Mapping& mapping) {
    index.idMap.add(mapping);
}

void writeMappings(Json& report, ImportReportIndex& index) {
    index.idMap.appendNew(report.at("idMap"));
}

}  // namespace vr

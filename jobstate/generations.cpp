/*
 * Maps generation numbers to file names and finds those files again in a directory, newest first.
 * The listing passes each entry name through generationDigits, drops leading zeros and sorts on
 * the digit strings. No number is converted to an integer, so names with more digits than 64 bits
 * can hold still order by value.
 */
#include "jobstate/generations.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace vr {
namespace fs = std::filesystem;

std::optional<std::string_view> generationDigits(std::string_view name) {
    constexpr std::string_view prefix = "job.g";
    constexpr std::string_view suffix = ".json";
    // The <= demands at least one digit: "job.g.json" is ten characters, exactly prefix plus
    // suffix, and is refused.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return digits;
}

std::string generationFileName(std::uint64_t generation) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%012llu", static_cast<unsigned long long>(generation));
    return "job.g" + std::string(digits) + ".json";
}

namespace {

struct GenerationFile {
    std::string name;
    std::string number;  // the digits without leading zeros
};

// Numbers of any length compare as values: fewer significant digits is smaller.
bool newerFirst(const GenerationFile& a, const GenerationFile& b) {
    if (a.number.size() != b.number.size()) return a.number.size() > b.number.size();
    if (a.number != b.number) return a.number > b.number;
    return a.name > b.name;
}

}  // namespace

std::vector<fs::path> generations(const fs::path& dir) {
    std::vector<GenerationFile> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        std::optional<std::string_view> digits = generationDigits(name);
        if (!digits) continue;
        std::error_code error;
        if (!fs::is_regular_file(entry.status(error))) continue;  // follows a link; a broken one is no file
        // For all zeros find_first_not_of gives npos, on which substr would throw; the min makes
        // it an empty string, the smallest number. The digits view name, so this copy must precede
        // the move below.
        std::string number(digits->substr(std::min(digits->find_first_not_of('0'), digits->size())));
        files.push_back({std::move(name), std::move(number)});
    }
    std::sort(files.begin(), files.end(), newerFirst);

    std::vector<fs::path> paths;
    paths.reserve(files.size());
    for (const GenerationFile& file : files) paths.push_back(dir / file.name);
    return paths;
}

}  // namespace vr

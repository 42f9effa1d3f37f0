#include "framereel/arguments.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace framereel {
namespace {

// An optional sign and at least one decimal digit, nothing else, within the
// range of T.
template <typename T>
std::optional<T> parseInteger(const std::string& text) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    // from_chars takes a minus sign but no plus sign, so parse from the minus on.
    const char* first = negative ? digits.data() - 1 : digits.data();
    T value{};
    auto [end, error] = std::from_chars(first, digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool evenWithin(std::int64_t value, std::int64_t low, std::int64_t high) {
    return value % 2 == 0 && value >= low && value <= high;
}

}  // namespace

std::optional<VideoJob> parseArguments(const std::vector<std::string>& args) {
    if (args.size() != 7) return std::nullopt;
    auto width = parseInteger<std::int64_t>(args[3]);
    auto height = parseInteger<std::int64_t>(args[4]);
    auto fps = parseInteger<std::int32_t>(args[5]);
    auto frameCount = parseInteger<std::int64_t>(args[6]);
    if (!width || !height || !fps || !frameCount) return std::nullopt;
    if (!evenWithin(*width, 32, 4096) || !evenWithin(*height, 32, 4096)) return std::nullopt;
    if (*fps < 1 || *fps > 120 || *frameCount < 1 || *frameCount > 1800) return std::nullopt;
    return VideoJob{args[1], args[2], *width, *height, *fps, *frameCount};
}

}  // namespace framereel

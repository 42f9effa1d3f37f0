#include "core/json_scan.h"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace vr {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

const char* skipDigits(const char* p, const char* end) {
    while (p != end && isDigit(*p)) ++p;
    return p;
}

}  // namespace

const char* scanJsonNumber(const char* p, const char* end, double& value) {
    const char* const first = p;
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    const char* const digits = p;
    p = *p == '0' ? p + 1 : skipDigits(p, end);  // no leading zeros: "01" is "0" followed by "1"
    const char* const digitsEnd = p;
    bool integer = true;
    if (p != end && *p == '.') {
        integer = false;
        if (++p == end || !isDigit(*p)) return nullptr;
        p = skipDigits(p, end);
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        integer = false;
        if (++p != end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !isDigit(*p)) return nullptr;
        p = skipDigits(p, end);
    }

    // The parser keeps an integer that fits 64 bits as one, and converting
    // it rounds to nearest just as reading its decimal text does; only the
    // sign of zero differs.
    if (integer && digitsEnd - digits <= 19) {
        std::uint64_t magnitude = 0;
        for (const char* d = digits; d != digitsEnd; ++d) magnitude = 10 * magnitude + static_cast<unsigned>(*d - '0');
        value = magnitude == 0 ? 0.0 : negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
        return p;
    }
    // Longer integers and every other number: the correctly rounded double,
    // as the parser's strtod gives it.
    const auto [stop, error] = std::from_chars(first, p, value);
    if (error != std::errc() || stop != p) return nullptr;
    return p;
}

}  // namespace vr

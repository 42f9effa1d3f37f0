/*
 * Writes a JSON value as canonical text, so that equal documents give equal bytes and therefore
 * equal hashes. jcs starts with an empty string and append walks the value recursively, handing
 * strings to appendString and numbers to appendNumber. Object members are sorted by their UTF-16
 * keys before they are written. Nonfinite numbers and invalid UTF-8 throw, and no partial text is
 * returned.
 */
#include "core/canonical.h"

#include "core/error.h"
#include "core/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace vr {
namespace {

// Invalid UTF-8 is refused with the library's own type error, as for any
// other serialisation of it.
void refuseInvalidUtf8(const std::string& text) {
    (void)nlohmann::json(text).dump();
}

void appendString(std::string& out, const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8SequenceLength(text, i);
        // This call has to throw: with length 0 the loop would never advance.
        if (length == 0) refuseInvalidUtf8(text);
        i += length;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Bytes are read as unsigned, or those of multi-byte characters could be negative and be taken
    // for control characters. They are copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    // The two hex digits come from the high and low half of the byte: 0x1f gives 1
                    // and f.
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// ECMAScript Number::toString for a finite double.
void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) throw Error("SCHEMA_INVALID", "Nonfinite JSON");
    // Negative zero also compares equal to 0 and loses its sign here.
    if (value == 0) {
        out += '0';
        return;
    }
    if (value < 0) {
        out += '-';
        value = -value;
    }
    // Shortest round-trip digits in scientific form: d[.ddd]e±x.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::size_t ePos = text.find('e');
    std::string digits;
    for (char c : text.substr(0, ePos))
        if (c != '.') digits += c;
    // The exponent text has a sign and at least two digits, such as "+03"; atoi reads it as 3,
    // which drops the padding.
    int exponent = std::atoi(std::string(text.substr(ePos + 1)).c_str());
    int k = static_cast<int>(digits.size());

    // Whole numbers below 1e21 are padded with zeros: 1200 has digits "12" and exponent 3, so 3 -
    // 2 + 1 = 2 zeros follow.
    if (exponent >= k - 1 && exponent <= 20) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent - k + 1), '0');
    } else if (exponent >= 0 && exponent < k - 1) {
        // The point falls inside the digits: 12.5 has "125" and exponent 1, so two digits come
        // before it.
        out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
        out += '.';
        out.append(digits, static_cast<std::size_t>(exponent + 1));
    } else if (exponent >= -6 && exponent <= -1) {
        out += "0.";
        // For 0.00125 the exponent is -3, which puts two zeros before "125". The smallest power
        // written this way is 0.000001; 1e-7 takes the next branch.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits, 1);
        }
        // The exponent is above 20 or below -6 here, never 0, and the minus sign is written by
        // hand: 1.5e21 becomes "1.5e+21".
        out += exponent > 0 ? "e+" : "e-";
        out += std::to_string(std::abs(exponent));
    }
}

// UTF-16 order differs from byte order: U+1F600 starts with unit D83D and sorts before U+FF5E,
// though its UTF-8 bytes sort after it.
std::u16string utf16(const std::string& text) {
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) refuseInvalidUtf8(text);
        auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        char32_t cp = length == 1   ? b(0)
                      : length == 2 ? ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu)
                      : length == 3 ? ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu)
                                    : ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) |
                                          (b(3) & 0x3Fu);
        // Code points beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600,
        // which gives D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (cp >> 10));
            units += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            units += static_cast<char16_t>(cp);
        }
        i += length;
    }
    return units;
}

void append(std::string& out, const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null: out += "null"; return;
        case Type::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case Type::string: appendString(out, value.get_ref<const std::string&>()); return;
        // Integers are written as doubles, so beyond 2^53 neighbours can share a text:
        // 9007199254740993 is written as 9007199254740992.
        case Type::number_integer: appendNumber(out, static_cast<double>(value.get<std::int64_t>())); return;
        case Type::number_unsigned: appendNumber(out, static_cast<double>(value.get<std::uint64_t>())); return;
        case Type::number_float: appendNumber(out, value.get<double>()); return;
        case Type::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                append(out, element);
            }
            out += ']';
            return;
        }
        case Type::object: {
            // The pointers avoid copying the members and stay valid because the value is not
            // changed during the walk.
            std::vector<std::pair<std::u16string, const nlohmann::json::object_t::value_type*>> members;
            members.reserve(value.size());
            for (const auto& member : value.get_ref<const nlohmann::json::object_t&>())
                members.emplace_back(utf16(member.first), &member);
            std::sort(members.begin(), members.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            out += '{';
            bool first = true;
            for (const auto& [key, member] : members) {
                if (!first) out += ',';
                first = false;
                // The UTF-16 key serves only for sorting; the original UTF-8 key is written.
                appendString(out, member->first);
                out += ':';
                append(out, member->second);
            }
            out += '}';
            return;
        }
        case Type::binary:
        case Type::discarded:
            break;
    }
    // Parsed documents never hold these; only a programming error gets here.
    throw std::invalid_argument("JSON value has no canonical text");
}

}  // namespace

std::string jcs(const nlohmann::json& value) {
    std::string out;
    append(out, value);
    return out;
}

}  // namespace vr


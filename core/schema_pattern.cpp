#include "core/schema_pattern.h"

#include "core/error.h"

#include <algorithm>

namespace vr {
namespace {

// Each matcher below is the exact meaning of the pattern above it. The
// patterns anchor at both ends without multiline mode, so a search is a
// match of the whole subject.

// ^[^\u0000-\u001f]+$ : bytes compare as unsigned, so the bytes of a
// multi-byte character all pass.
bool idFound(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
}

// ^[a-f0-9]{64}$
bool sha256Found(std::string_view s) {
    return s.size() == 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// ^(?!/)(?![A-Za-z]:)(?!.*(?:^|/)\.\.(?:/|$))(?!.*\\)[^\u0000]+$
bool relativePathFound(std::string_view s) {
    if (s.empty() || s.find('\0') != std::string_view::npos) return false;
    if (s[0] == '/') return false;
    const bool letter = (s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z');
    if (letter && s.size() >= 2 && s[1] == ':') return false;
    // ".*" stops at a line terminator, so the last two lookaheads only see
    // the subject up to its first one.
    const std::string_view firstLine = s.substr(0, s.find_first_of("\n\r"));
    if (firstLine.find('\\') != std::string_view::npos) return false;
    // A ".." at the start or after "/", followed by "/" or by the very end
    // ("$" is the end of the subject, not of the line).
    for (std::size_t dots = 0; dots + 2 <= firstLine.size(); ++dots) {
        if (firstLine[dots] != '.' || firstLine[dots + 1] != '.') continue;
        if (dots > 0 && firstLine[dots - 1] != '/') continue;
        const std::size_t after = dots + 2;
        if (after == s.size() || s[after] == '/') return false;
    }
    return true;
}

// ^(?:/(?:[^~/]|~[01])*)*$ : empty, or a leading "/" with every "~"
// followed by "0" or "1".
bool jsonPointerFound(std::string_view s) {
    if (s.empty()) return true;
    if (s[0] != '/') return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '~' && (i + 1 == s.size() || (s[i + 1] != '0' && s[i + 1] != '1'))) return false;
    return true;
}

// ^[A-Za-z0-9_-]{43}$
bool sessionTokenFound(std::string_view s) {
    return s.size() == 43 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-';
           });
}

bool unsupportedFound(std::string_view) {
    throw Error("CONTRACT_CONFLICT", "Unsupported schema regex");
}

struct KnownPattern {
    std::string_view text;
    PatternMatcher found;
};

constexpr KnownPattern knownPatterns[] = {
    {R"(^[^\u0000-\u001f]+$)", idFound},
    {R"(^[a-f0-9]{64}$)", sha256Found},
    {R"(^(?!/)(?![A-Za-z]:)(?!.*(?:^|/)\.\.(?:/|$))(?!.*\\)[^\u0000]+$)", relativePathFound},
    {R"(^(?:/(?:[^~/]|~[01])*)*$)", jsonPointerFound},
    {R"(^[A-Za-z0-9_-]{43}$)", sessionTokenFound},
};

}  // namespace

PatternMatcher patternMatcher(std::string_view pattern) {
    for (const KnownPattern& known : knownPatterns)
        if (known.text == pattern) return known.found;
    return unsupportedFound;
}

}  // namespace vr

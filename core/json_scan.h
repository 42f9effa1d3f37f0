#pragma once

// Pieces of vr::parse's grammar for readers that take values straight out of
// a JSON text instead of building a document. They only ever accept what
// vr::parse accepts, with the value it gives; on anything else they give up
// and leave the text to vr::parse, which then reports the failure.

#include <cstddef>

namespace vr {

// The blanks vr::parse allows between tokens.
inline bool isJsonBlank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

inline const char* skipJsonBlanks(const char* p, const char* end) {
    while (p != end && isJsonBlank(*p)) ++p;
    return p;
}

// Reads the JSON number that starts at `p` into `value`, which then holds
// exactly the double that vr::parse(...).get<double>() gives for it ("-0" is
// the integer zero, so +0). Returns the end of the number, or nullptr when no
// JSON number starts at `p` or its value is out of the double range (vr::parse
// fails beyond it and rounds below it to zero; both are left to it). What
// follows the number is the caller's to check.
const char* scanJsonNumber(const char* p, const char* end, double& value);

}  // namespace vr

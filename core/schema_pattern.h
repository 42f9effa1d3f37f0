#pragma once

#include <string_view>

namespace vr {

// Whether a pattern is found in a subject, searched as the standard
// library's ECMAScript regular expressions would (one byte per character,
// "." matching neither line feed nor carriage return), but with a fixed
// amount of stack whatever the subject's length: the library's matcher
// recurses once per character.
using PatternMatcher = bool (*)(std::string_view subject);

// The matcher of one of the contract's five patterns. Any other pattern gets
// a matcher that fails with "CONTRACT_CONFLICT", "Unsupported schema regex"
// when it is used, as a pattern the library cannot compile would.
PatternMatcher patternMatcher(std::string_view pattern);

}  // namespace vr

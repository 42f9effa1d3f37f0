#pragma once

#include <string>

namespace vr {

// Occurrence ids of imported nodes and primitives; the host derives the same
// ids, so the byte layout (NUL-separated parts, first 16 digest bytes) is fixed.
std::string nodeId(const std::string& a, const std::string& b, const std::string& c);
std::string primitiveId(const std::string& a, const std::string& b);

}  // namespace vr

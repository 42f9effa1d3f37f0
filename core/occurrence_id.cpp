/*
 * Builds fixed-length ids by hashing the joined parts; the NUL between them keeps "ab", "c" apart
 * from "a", "bc".
 */
#include "core/occurrence_id.h"

#include "core/canonical.h"

namespace vr {

std::string nodeId(const std::string& a, const std::string& b, const std::string& c) {
    std::string bytes = a;
    bytes += '\0';
    bytes += b;
    bytes += '\0';
    bytes += c;
    return "n_" + sha(bytes).substr(0, 32);
}

std::string primitiveId(const std::string& a, const std::string& b) {
    std::string bytes = a;
    bytes += '\0';
    bytes += b;
    return "p_" + sha(bytes).substr(0, 32);
}

}  // namespace vr

#include "core/occurrence_id.h"

#include "core/canonical.h"

#include <initializer_list>
#include <string_view>

namespace vr {
namespace {

// `prefix` and the first 16 digest bytes, in hex, of the parts joined by NUL
// bytes. Each string is sized once: an import derives an id per node and
// primitive.
std::string occurrenceId(std::string_view prefix, std::initializer_list<std::string_view> parts) {
    std::size_t size = parts.size() - 1;
    for (std::string_view part : parts) size += part.size();
    std::string bytes;
    bytes.reserve(size);
    for (const std::string_view* part = parts.begin(); part != parts.end(); ++part) {
        if (part != parts.begin()) bytes += '\0';
        bytes += *part;
    }
    std::string id;
    id.reserve(prefix.size() + 32);
    id += prefix;
    id.append(sha(bytes), 0, 32);
    return id;
}

}  // namespace

std::string nodeId(const std::string& a, const std::string& b, const std::string& c) {
    return occurrenceId("n_", {a, b, c});
}

std::string primitiveId(const std::string& a, const std::string& b) {
    return occurrenceId("p_", {a, b});
}

}  // namespace vr

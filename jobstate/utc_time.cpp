/*
 * Formats the clock through gmtime_r into a local tm, so threads share no static buffer.
 */
#include "jobstate/utc_time.h"

#include <ctime>

namespace vr {

std::string utcNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

}  // namespace vr

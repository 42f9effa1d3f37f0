/*
 * Takes one sample of the process's resident size, with 0 standing for a failure at any step.
 */
#include "cli/resident_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace vr {

std::uint64_t residentBytes() {
    // Plain read(2): no allocation, so sampling does not disturb what it measures.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[256];
    // One byte is left free for the terminator `sscanf` needs.
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (length <= 0) return 0;
    text[length] = '\0';
    unsigned long long totalPages = 0, residentPages = 0;
    if (std::sscanf(text, "%llu %llu", &totalPages, &residentPages) != 2) return 0;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return 0;
    // For example, 1000 pages of 4096 bytes give 4096000.
    return static_cast<std::uint64_t>(residentPages) * static_cast<std::uint64_t>(pageSize);
}

}  // namespace vr

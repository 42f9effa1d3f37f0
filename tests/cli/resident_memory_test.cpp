/*
 * Checks that residentBytes rises when mapped memory is touched and falls when it is unmapped.
 */
#include "cli/resident_memory.h"

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstring>

namespace vr {
namespace {

TEST(ResidentMemory, FollowsMappedAndTouchedMemory) {
    constexpr std::size_t size = 64u << 20;
    const std::uint64_t before = residentBytes();
    ASSERT_GT(before, 0u);
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    // Anonymous pages become resident only when touched, so without this write the mapping would
    // barely show.
    std::memset(block, 1, size);
    const std::uint64_t touched = residentBytes();
    EXPECT_GE(touched, before + (60u << 20));
    ::munmap(block, size);
    EXPECT_LE(residentBytes(), touched - (60u << 20));
}

}  // namespace
}  // namespace vr

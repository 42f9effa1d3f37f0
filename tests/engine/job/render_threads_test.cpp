/*
 * Tables resolveThreads: a job's own count stands whatever the machine has, and 0 takes the
 * machine's.
 */
#include "engine/job/render_threads.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

TEST(RenderThreads, ResolvesTheJobsCountOrTheMachines) {
    struct Case {
        int job;
        unsigned hardware;
        int expected;
    };
    // For a job count of 0 the result is hardware - 2, held to 1..1024: 1025 gives 1023.
    const Case cases[] = {
        {0, 0, 1},      {0, 1, 1},       {0, 3, 1},         {0, 4, 2},       {0, 12, 10},
        {7, 3, 7},      {7, 64, 7},      {1024, 2, 1024},   {0, 1026, 1024}, {0, 1027, 1024},
        {0, 5000, 1024}, {0, 1025, 1023},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveThreads(c.job, c.hardware), c.expected) << c.job << " on " << c.hardware;
}

}  // namespace
}  // namespace vr

/*
 * Holds the sample hash, its mapping to floats and the occurrence ids to fixed values, so that a
 * change in any of these results shows.
 */
#include "core/occurrence_id.h"
#include "core/sample_hash.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

TEST(SampleHash, PublishedVectors) {
    EXPECT_EQ(mix32(0), 0u);
    EXPECT_EQ(mix32(1), 0x688990c0u);
    EXPECT_EQ(sampleHash({0, 0, 0, 0, 0, 0, 0, 0}), 0x6c80c67bu);
    EXPECT_EQ(sampleHash({1, 0, 0, 0, 0, 0, 0, 0}), 0x9d21ea76u);
}

// The low 8 bits are dropped and the other 24 divided by 2^24. A float holds 24 bits exactly, so
// the largest input cannot round up to 1.
TEST(SampleHash, UnitStaysBelowOne) {
    EXPECT_EQ(unit(0), 0.0f);
    EXPECT_EQ(unit(255), 0.0f);
    EXPECT_EQ(unit(256), 0x1p-24f);
    EXPECT_EQ(unit(0xffffffffu), 1.0f - 0x1p-24f);
    EXPECT_LT(unit(0xffffffffu), 1.0f);
}

TEST(SampleHash, Fnv1a) {
    EXPECT_EQ(fnv(""), 0x811c9dc5u);
    EXPECT_EQ(fnv("a"), 0xe40c292cu);
    EXPECT_EQ(fnv("foobar"), 0xbf9cf968u);
}

TEST(OccurrenceId, PublishedVectorsAndSeparators) {
    EXPECT_EQ(nodeId("a", "b", "c"), "n_8badde10c760e9b702defb4b5e225de7");
    EXPECT_EQ(primitiveId("a", "b"), "p_59b271ae1bbcb1d31d41929817f4b16f");
    // Both calls join to "abc"; only the separators keep them apart.
    EXPECT_NE(nodeId("ab", "", "c"), nodeId("a", "b", "c"));
    EXPECT_NE(primitiveId("a", "bc"), primitiveId("ab", "c"));
    EXPECT_EQ(nodeId("root", std::string(64, 'f'), "/nodes/3").size(), 34u);
}

}  // namespace
}  // namespace vr

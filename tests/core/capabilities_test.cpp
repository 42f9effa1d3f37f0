/*
 * Checks that the capability record is the same on each call, fits its schema and marks its
 * features as unsupported, and that the build hashes are well formed and linked.
 */
#include "core/build_identity.h"
#include "core/canonical.h"
#include "core/capabilities.h"
#include "core/schema.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

TEST(Capabilities, RecordIsFixedAndConforms) {
    const auto record = capabilities();
    EXPECT_EQ(jcs(record), jcs(capabilities()));
    EXPECT_NO_THROW(validate("Capabilities", record));
    const auto& features = record["features"];
    // An ASSERT, because front and back on an empty array are undefined.
    ASSERT_EQ(features.size(), 27u);
    EXPECT_EQ(features.front()["name"], "directional");
    EXPECT_EQ(features.back()["name"], "hostWorldMatrix");
    for (const auto& feature : features) EXPECT_EQ(feature["supported"], false);
}

TEST(Capabilities, BuildIdentity) {
    for (std::string_view value : {engineBuildHash, dependencyLockHash}) {
        EXPECT_EQ(value.size(), 64u);
        EXPECT_EQ(value.find_first_not_of("0123456789abcdef"), std::string_view::npos);
    }
    // Derived from the engine hash, so a new engine build also changes the backend hash.
    EXPECT_EQ(backendBuildHash(), sha(std::string(engineBuildHash) + "cpu-embree"));
    EXPECT_NE(backendBuildHash(), engineBuildHash);
    EXPECT_EQ(capabilities()["backendBuildHash"], backendBuildHash());
}

}  // namespace
}  // namespace vr

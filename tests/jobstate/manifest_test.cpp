#include "jobstate/manifest.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

TEST(Manifest, Builds) {
    const nlohmann::json scene = test::validScene();
    EXPECT_NO_THROW(checkpoint(scene, test::validJob(scene), nullptr, nullptr, nlohmann::json::array(), 0, "", 2,
                               "rendering", "2026-03-01T09:05:07Z"));
}

}  // namespace
}  // namespace vr

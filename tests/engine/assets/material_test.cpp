// The default material and the material model's parameters.
#include "engine/assets/material.h"

#include "core/schema.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

// Changing one default material and asking for another shows that callers share no state: an edit
// to `a` must not reach the next caller.
TEST(Material, DefaultMaterialIsAFreshMaterialRecordEachTime) {
    nlohmann::json a = defaultMaterial();
    EXPECT_NO_THROW(validate("Material", a));
    EXPECT_EQ(a.size(), 22u);
    EXPECT_EQ(a["id"], "import-default");
    // The kind of number is checked by itself because nlohmann::json treats 1 and 1.0 as equal, so
    // a comparison of values would not notice a change from one to the other.
    EXPECT_TRUE(a["alphaCutoff"].is_number_float());
    EXPECT_TRUE(a["specularExponent"].is_number_integer());
    a["baseColor"] = {0, 0, 0};
    EXPECT_EQ(defaultMaterial()["baseColor"], nlohmann::json({1, 1, 1}));
}

TEST(Material, ModelReadsItsParametersOrTheirDefaults) {
    const MaterialModel plain(defaultMaterial());
    EXPECT_EQ(plain.pbr.metalness, 0.0f);
    EXPECT_EQ(plain.pbr.roughness, 0.6f);
    EXPECT_TRUE(plain.pbr.metalnessMap.is_null());
    EXPECT_TRUE(plain.pbr.roughnessMap.is_null());
    EXPECT_EQ(plain.material, defaultMaterial());

    nlohmann::json material = defaultMaterial();
    const nlohmann::json map = {{"assetId", "rough"}, {"texCoord", 1}};
    // The integer 1 must be read as the float 1.0, and a null map must stay null while the other
    // map is kept whole.
    material["pbr"] = {{"metalness", 1}, {"roughness", 0.25}, {"metalnessMap", nullptr}, {"roughnessMap", map}};
    const MaterialModel pbr(material);
    EXPECT_EQ(pbr.pbr.metalness, 1.0f);
    EXPECT_EQ(pbr.pbr.roughness, 0.25f);
    EXPECT_TRUE(pbr.pbr.metalnessMap.is_null());
    EXPECT_EQ(pbr.pbr.roughnessMap, map);
}

}  // namespace
}  // namespace vr

// The Embree header: handles, shared and refused buffers, and rays Embree cannot take.
#include "engine/accel/embree.h"

#include "core/error.h"
#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace vr {
namespace {

// A unit triangle in the z = 0 plane, instanced twice along x.
struct TwoInstances {
    // Builds the mesh scene first and then the top scene that instances it. The vertex and index
    // strides are 12 bytes, three floats or three 32-bit indices. The geometry handles are locals:
    // attaching makes the scene hold its own reference, so they may be dropped when their block
    // ends.
    TwoInstances() {
        mesh = newEmbreeScene(device.get());
        EmbreeGeometry triangle = newEmbreeGeometry(device.get(), RTC_GEOMETRY_TYPE_TRIANGLE);
        // The first element is not written here; the expected hits rely on it starting out as the
        // origin.
        positions[1] = {1, 0, 0};
        positions[2] = {0, 1, 0};
        shareEmbreeBuffer(device.get(), triangle.get(), RTC_BUFFER_TYPE_VERTEX, RTC_FORMAT_FLOAT3, positions.data(),
                          12, positions.size());
        shareEmbreeBuffer(device.get(), triangle.get(), RTC_BUFFER_TYPE_INDEX, RTC_FORMAT_UINT3, indices, 12, 1);
        rtcCommitGeometry(triangle.get());
        rtcAttachGeometry(mesh.get(), triangle.get());
        // An instanced scene has to be committed before the scene that instances it, so this comes
        // ahead of the commit of `top`.
        rtcCommitScene(mesh.get());

        top = newEmbreeScene(device.get());
        for (unsigned id : {0u, 1u}) {
            EmbreeGeometry instance = newEmbreeGeometry(device.get(), RTC_GEOMETRY_TYPE_INSTANCE);
            rtcSetGeometryInstancedScene(instance.get(), mesh.get());
            // Column-major order puts the translation in the last four numbers: id 0 stays in
            // place, and id 1 moves to x = 10, so its triangle spans x from 10 to 11.
            const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10.0f * id, 0, 0, 1};
            rtcSetGeometryTransform(instance.get(), 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, world);
            rtcCommitGeometry(instance.get());
            // Attaching by ID ties the instance number a hit reports to the loop's `id` rather
            // than to an ID Embree picks.
            rtcAttachGeometryByID(top.get(), instance.get(), id);
        }
        rtcCommitScene(top.get());
    }
    // The geometry reads these in place, so they outlive the scenes.
    EmbreePositions positions{3};
    const std::uint32_t indices[3] = {0, 1, 2};
    // Members are initialised in this order, so the device exists when the constructor body runs;
    // they are destroyed in reverse, which drops both scenes before the device handle and the
    // arrays.
    EmbreeDevice device = newEmbreeDevice();
    EmbreeScene mesh;
    EmbreeScene top;
};

TEST(Embree, QueriesNameTheInstanceFromTheTopLevel) {
    TwoInstances scene;
    EXPECT_FALSE(embreeFailed(scene.device.get()));
    const float inf = std::numeric_limits<float>::infinity();
    EmbreeHit hit;
    // In the second instance's own space x is 10.25 - 10 = 0.25. With corners at (0,0), (1,0) and
    // (0,1), u and v equal the local x and y, both 0.25, and the distance is the origin's height,
    // 1.
    ASSERT_TRUE(embreeIntersect(scene.top.get(), {10.25f, 0.25f, 1}, {0, 0, -1}, 0, inf, hit));
    EXPECT_EQ(hit.instance, 1u);
    EXPECT_EQ(hit.primitive, 0u);
    EXPECT_FLOAT_EQ(hit.distance, 1);
    EXPECT_FLOAT_EQ(hit.u, 0.25f);
    EXPECT_FLOAT_EQ(hit.v, 0.25f);
    ASSERT_TRUE(embreeIntersect(scene.top.get(), {0.25f, 0.25f, 1}, {0, 0, -1}, 0, inf, hit));
    EXPECT_EQ(hit.instance, 0u);

    // x = 5 falls in the gap between the two triangles, which end at x = 1 and start again at x =
    // 10.
    EXPECT_FALSE(embreeIntersect(scene.top.get(), {5, 0.25f, 1}, {0, 0, -1}, 0, inf, hit));
    EXPECT_TRUE(embreeOccluded(scene.top.get(), {0.25f, 0.25f, 1}, {0, 0, -1}, 0, inf));
    // The triangle lies at distance 1, so a ray that ends at 0.5 stops short of it; the next one
    // points away from it.
    EXPECT_FALSE(embreeOccluded(scene.top.get(), {0.25f, 0.25f, 1}, {0, 0, -1}, 0, 0.5f));
    EXPECT_FALSE(embreeOccluded(scene.top.get(), {0.25f, 0.25f, 1}, {0, 0, 1}, 0, inf));
}

// Embree's assertions would abort the process on each of these.
TEST(Embree, RaysEmbreeCannotTakeMissAndAreNotOccluded) {
    TwoInstances scene;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Ray {
        glm::vec3 origin, direction;
        float tnear, tfar;
    };
    // Each ray spoils one input of a ray that would otherwise reach the first triangle's column.
    // The finite origin at 2e18 is refused too, while 1.8e18 passes below, so the accepted range
    // ends between the two.
    for (const Ray& ray : {Ray{{nan, 0.25f, 1}, {0, 0, -1}, 0, inf}, Ray{{0.25f, 0.25f, inf}, {0, 0, -1}, 0, inf},
                           Ray{{0.25f, 0.25f, 1}, {0, 0, -inf}, 0, inf}, Ray{{0.25f, 0.25f, 2e18f}, {0, 0, -1}, 0, inf},
                           Ray{{0.25f, 0.25f, 1}, {0, 0, -1}, nan, inf}, Ray{{0.25f, 0.25f, 1}, {0, 0, -1}, 0, nan}}) {
        EmbreeHit hit;
        EXPECT_FALSE(embreeRayValid(ray.origin, ray.direction, ray.tnear, ray.tfar));
        EXPECT_FALSE(embreeIntersect(scene.top.get(), ray.origin, ray.direction, ray.tnear, ray.tfar, hit));
        EXPECT_FALSE(embreeOccluded(scene.top.get(), ray.origin, ray.direction, ray.tnear, ray.tfar));
    }
    EXPECT_TRUE(embreeRayValid({1.8e18f, 0, 0}, {0, 0, 1}, 0, inf));
}

TEST(Embree, RefusedBuffersFailInsteadOfBeingTraced) {
    EmbreeDevice device = newEmbreeDevice();
    EmbreeGeometry geometry = newEmbreeGeometry(device.get(), RTC_GEOMETRY_TYPE_TRIANGLE);
    const EmbreePositions positions(3);
    test::expectError(
        [&] {
            // The count is 2^40 elements where the array has three. The shift is done on a
            // `std::size_t` because 40 exceeds the width of an int.
            shareEmbreeBuffer(device.get(), geometry.get(), RTC_BUFFER_TYPE_VERTEX, RTC_FORMAT_FLOAT3,
                              positions.data(), 12, std::size_t{1} << 40);
        },
        "INTERNAL_ERROR", "Embree scene build failed");
    EXPECT_FALSE(embreeFailed(device.get()));  // reported once, not again at the next commit
}

// Embree reads shared positions where they lie: a change recommitted is what rays see.
TEST(Embree, SharedPositionsAreReadInPlace) {
    TwoInstances scene;
    const float inf = std::numeric_limits<float>::infinity();
    EmbreeHit hit;
    ASSERT_TRUE(embreeIntersect(scene.top.get(), {0.25f, 0.25f, 3}, {0, 0, -1}, 0, inf, hit));
    EXPECT_FLOAT_EQ(hit.distance, 3);
    for (std::size_t i = 0; i < 3; ++i) scene.positions[i].z = 2;
    RTCGeometry triangle = rtcGetGeometry(scene.mesh.get(), 0);
    // The change has to travel upwards: mark the buffer as changed, commit the geometry, then the
    // mesh scene, then the top scene that instances it. `rtcGetGeometry` hands out a pointer
    // without adding a reference, so it is not released here.
    rtcUpdateGeometryBuffer(triangle, RTC_BUFFER_TYPE_VERTEX, 0);
    rtcCommitGeometry(triangle);
    rtcCommitScene(scene.mesh.get());
    rtcCommitScene(scene.top.get());
    ASSERT_TRUE(embreeIntersect(scene.top.get(), {0.25f, 0.25f, 3}, {0, 0, -1}, 0, inf, hit));
    // The ray starts at z = 3 and the triangle now lies at z = 2, which leaves 1.
    EXPECT_FLOAT_EQ(hit.distance, 1);
    EXPECT_EQ(scene.positions.size(), 3u);
    EXPECT_THROW(scene.positions.at(3), std::out_of_range);
    EXPECT_FALSE(embreeFailed(scene.device.get()));
}

TEST(Embree, HandlesReleaseOnceAndMove) {
    EmbreeDevice device = newEmbreeDevice();
    EmbreeScene a = newEmbreeScene(device.get());
    RTCScene raw = a.get();
    EmbreeScene b = std::move(a);
    // A moved-from handle is empty, so its destructor has nothing to release; the scene is
    // released once, by `b.reset()`.
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), raw);
    b.reset();
    EXPECT_FALSE(b);
    EXPECT_FALSE(embreeFailed(device.get()));
}

}  // namespace
}  // namespace vr

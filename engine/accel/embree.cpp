/*
 * Creates Embree objects and runs single-ray queries, turning a null handle or a pending device
 * error into an exception. Nearest-hit and occlusion queries share one validity test and one ray
 * builder, and each query sets up its own context on the stack. A filtered occlusion query places
 * a pointer to the caller's filter behind that context, and the callback recovers it from the
 * context address Embree passes along.
 */
#include "engine/accel/embree.h"

#include "core/error.h"

#include <cmath>
#include <stdexcept>

namespace vr {
namespace {

Error buildFailed() {
    return Error("INTERNAL_ERROR", "Embree scene build failed");
}

// Embree's own bound on ray components (its assertions use the same value).
constexpr float largestRayComponent = 1.844e18f;

// The bound is inclusive and covers both signs: 1e18 passes, -2e18 does not.
bool usable(float x) {
    return std::isfinite(x) && std::fabs(x) <= largestRayComponent;
}

RTCRay makeRay(const glm::vec3& origin, const glm::vec3& direction, float tnear, float tfar) {
    RTCRay ray{};
    ray.org_x = origin.x;
    ray.org_y = origin.y;
    ray.org_z = origin.z;
    ray.dir_x = direction.x;
    ray.dir_y = direction.y;
    ray.dir_z = direction.z;
    ray.tnear = tnear;
    ray.tfar = tfar;
    ray.time = 0;
    // With all bits set, the ray matches any geometry mask that has at least one bit set.
    ray.mask = 0xFFFFFFFFu;
    ray.id = 0;
    ray.flags = 0;
    return ray;
}

// The query context with the filter behind it; Embree hands the context's
// address to the filter unchanged.
struct FilteredContext {
    // Must stay the first member: applyFilter casts its address back to the whole struct, which
    // works only at offset zero.
    RTCIntersectContext context;
    const OcclusionFilter* filter;
};

// Embree passes N candidate hits at once; -1 marks an active one. Writing 0 rejects that hit, so
// traversal goes on to look for another.
void applyFilter(const RTCFilterFunctionNArguments* args) {
    const auto* filtered = reinterpret_cast<const FilteredContext*>(args->context);
    for (unsigned i = 0; i < args->N; ++i) {
        if (args->valid[i] != -1) continue;
        const unsigned instance = RTCHitN_instID(args->hit, args->N, i, 0);
        const unsigned primitive = RTCHitN_primID(args->hit, args->N, i);
        if (!filtered->filter->counts(filtered->filter->data, instance, primitive)) args->valid[i] = 0;
    }
}

bool occluded(RTCScene scene, RTCIntersectContext& context, const glm::vec3& origin, const glm::vec3& direction,
              float tnear, float tfar) {
    if (!embreeRayValid(origin, direction, tnear, tfar)) return false;
    RTCRay ray = makeRay(origin, direction, tnear, tfar);
    rtcOccluded1(scene, &context, &ray);
    // Embree marks an occluded ray by setting tfar to -infinity.
    return ray.tfar < 0 && std::isinf(ray.tfar);
}

}  // namespace

EmbreeDevice newEmbreeDevice() {
    EmbreeDevice device(rtcNewDevice(nullptr));
    if (!device) throw Error("INTERNAL_ERROR", "Embree device failed");
    return device;
}

EmbreeScene newEmbreeScene(RTCDevice device) {
    EmbreeScene scene(rtcNewScene(device));
    if (!scene) {
        embreeFailed(device);  // the failure is reported here, not again at the next commit
        throw buildFailed();
    }
    // The filter flag is needed on every scene a filtered query reaches,
    // instanced ones included.
    rtcSetSceneFlags(scene.get(), RTC_SCENE_FLAG_ROBUST | RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION);
    return scene;
}

EmbreeGeometry newEmbreeGeometry(RTCDevice device, RTCGeometryType type) {
    EmbreeGeometry geometry(rtcNewGeometry(device, type));
    if (!geometry) {
        embreeFailed(device);
        throw buildFailed();
    }
    return geometry;
}

void shareEmbreeBuffer(RTCDevice device, RTCGeometry geometry, RTCBufferType type, RTCFormat format,
                       const void* data, std::size_t stride, std::size_t count) {
    // This call returns nothing, so a refusal shows only as a device error. An error still pending
    // on this thread from an earlier call would be thrown here too.
    rtcSetSharedGeometryBuffer(geometry, type, 0, format, data, 0, stride, count);
    if (embreeFailed(device)) throw buildFailed();
}

// Reading clears the error, so a second call after one failure returns false.
bool embreeFailed(RTCDevice device) {
    return rtcGetDeviceError(device) != RTC_ERROR_NONE;
}

bool embreeRayValid(const glm::vec3& origin, const glm::vec3& direction, float tnear, float tfar) {
    return usable(origin.x) && usable(origin.y) && usable(origin.z) && usable(direction.x) && usable(direction.y) &&
           usable(direction.z) && !std::isnan(tnear) && !std::isnan(tfar);
}

bool embreeIntersect(RTCScene scene, const glm::vec3& origin, const glm::vec3& direction, float tnear, float tfar,
                     EmbreeHit& hit) {
    if (!embreeRayValid(origin, direction, tnear, tfar)) return false;
    RTCRayHit query{};
    query.ray = makeRay(origin, direction, tnear, tfar);
    // Embree leaves the ids alone on a miss. Left at zero, they would read as a hit on geometry 0.
    query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    query.hit.primID = RTC_INVALID_GEOMETRY_ID;
    query.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcIntersect1(scene, &context, &query);
    if (query.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
    // Embree shortens tfar to the hit, measured in lengths of `direction`: with direction (0,0,2),
    // a surface 10 units away gives 5.
    hit.distance = query.ray.tfar;
    hit.u = query.hit.u;
    hit.v = query.hit.v;
    hit.primitive = query.hit.primID;
    hit.instance = query.hit.instID[0];
    return true;
}

bool embreeOccluded(RTCScene scene, const glm::vec3& origin, const glm::vec3& direction, float tnear, float tfar) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    return occluded(scene, context, origin, direction, tnear, tfar);
}

bool embreeOccluded(RTCScene scene, const glm::vec3& origin, const glm::vec3& direction, float tnear, float tfar,
                    const OcclusionFilter& filter) {
    FilteredContext filtered{{}, &filter};
    rtcInitIntersectContext(&filtered.context);
    // Set after rtcInitIntersectContext, which resets the filter to null.
    filtered.context.filter = applyFilter;
    return occluded(scene, filtered.context, origin, direction, tnear, tfar);
}

}  // namespace vr

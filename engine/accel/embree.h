#pragma once

#include <embree3/rtcore.h>

#include <glm/vec3.hpp>

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vr {

// One owned reference to an Embree object, released exactly once.
template <typename Handle, void (*release)(Handle)>
class EmbreeRef {
public:
    EmbreeRef() = default;
    explicit EmbreeRef(Handle handle) : handle_(handle) {}
    EmbreeRef(EmbreeRef&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    EmbreeRef& operator=(EmbreeRef&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    EmbreeRef(const EmbreeRef&) = delete;
    EmbreeRef& operator=(const EmbreeRef&) = delete;
    ~EmbreeRef() { reset(); }

    void reset() {
        if (handle_) release(std::exchange(handle_, nullptr));
    }
    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    Handle handle_ = nullptr;
};

using EmbreeDevice = EmbreeRef<RTCDevice, rtcReleaseDevice>;
using EmbreeScene = EmbreeRef<RTCScene, rtcReleaseScene>;
using EmbreeGeometry = EmbreeRef<RTCGeometry, rtcReleaseGeometry>;

// A device with Embree's defaults; no configuration string, because
// "threads=" would install Embree's own limit over the process's TBB limit.
// Fails with "INTERNAL_ERROR", "Embree device failed".
EmbreeDevice newEmbreeDevice();

// A robust scene on `device` that takes the filters of occlusion queries.
// Embree returns NULL when it cannot make one: "INTERNAL_ERROR", "Embree
// scene build failed".
EmbreeScene newEmbreeScene(RTCDevice device);

// A geometry of `type` on `device`; NULL fails as for scenes.
EmbreeGeometry newEmbreeGeometry(RTCDevice device, RTCGeometryType type);

// Vertex positions for an Embree geometry to read in place: float3, 12 bytes
// apart, with one spare element after the last, since Embree reads a vertex
// with a 16-byte load. A geometry over them stays valid while the array is
// neither resized nor destroyed.
class EmbreePositions {
public:
    EmbreePositions() = default;
    explicit EmbreePositions(std::size_t count) : items_(count + 1) {}

    std::size_t size() const { return items_.empty() ? 0 : items_.size() - 1; }
    bool empty() const { return size() == 0; }
    glm::vec3& operator[](std::size_t i) { return items_[i]; }
    const glm::vec3& operator[](std::size_t i) const { return items_[i]; }
    // Position `i`; throws std::out_of_range past the last. Inline: ray
    // queries read three for every hit.
    const glm::vec3& at(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("vertex position");
        return items_[i];
    }
    glm::vec3* data() { return items_.data(); }
    const glm::vec3* data() const { return items_.data(); }

private:
    std::vector<glm::vec3> items_;
};

// Lets `geometry` read `count` items of `stride` bytes from the caller's
// `data` in place (a vertex buffer needs readable bytes past its last item,
// as EmbreePositions has). A view Embree refuses fails as for scenes.
void shareEmbreeBuffer(RTCDevice device, RTCGeometry geometry, RTCBufferType type, RTCFormat format,
                       const void* data, std::size_t stride, std::size_t count);

// Reads and clears the calling thread's pending device error.
bool embreeFailed(RTCDevice device);

// Embree's assertions abort the process on a ray with a non-finite or huge
// origin or direction component, or a NaN distance; such rays never reach it.
bool embreeRayValid(const glm::vec3& origin, const glm::vec3& direction, float tnear, float tfar);

// The nearest hit along a ray: distance, barycentrics, the triangle within
// its mesh and the top-level geometry id of the instance that holds it.
struct EmbreeHit {
    float distance = 0;
    float u = 0;
    float v = 0;
    unsigned primitive = RTC_INVALID_GEOMETRY_ID;
    unsigned instance = RTC_INVALID_GEOMETRY_ID;
};

// One ray against a committed scene on the calling thread; false on a miss
// and for rays Embree cannot take.
bool embreeIntersect(RTCScene scene, const glm::vec3& origin, const glm::vec3& direction, float tnear, float tfar,
                     EmbreeHit& hit);

// Whether anything lies on the ray; rays Embree cannot take are not occluded.
bool embreeOccluded(RTCScene scene, const glm::vec3& origin, const glm::vec3& direction, float tnear, float tfar);

// Decides whether one candidate hit of an occlusion query counts, from the
// top-level geometry id of its instance and the triangle within its mesh.
// Candidates come in no particular order, a triangle possibly more than once;
// the first that counts ends the query. It runs inside Embree, so it must not
// throw.
struct OcclusionFilter {
    bool (*counts)(void* data, unsigned instance, unsigned primitive) noexcept = nullptr;
    void* data = nullptr;
};

// Whether a hit that `filter` counts lies on the ray.
bool embreeOccluded(RTCScene scene, const glm::vec3& origin, const glm::vec3& direction, float tnear, float tfar,
                    const OcclusionFilter& filter);

}  // namespace vr

#include "engine/scene/instances.h"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <cmath>

namespace vr {
namespace {

// Embree makes the rays inside an instance from its inverse transform; a
// huge or non-finite element (a node scaled to zero) would give it rays
// that abort the process.
bool safeInverse(const glm::mat4& inverse) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!(std::fabs(inverse[c][r]) <= 1e12f)) return false;
    return true;
}

}  // namespace

void attachMesh(EvaluatedScene& scene, RTCDevice device, std::shared_ptr<Mesh> mesh, const glm::mat4& world,
                std::shared_ptr<const MaterialModel> material, std::string id, bool castShadow, bool receiveShadow) {
    const glm::vec3 a(world[0]), b(world[1]), c(world[2]);
    const float determinant = glm::dot(a, glm::cross(b, c));

    Instance& instance = scene.instances.emplace_back();
    instance.mesh = std::move(mesh);
    instance.world = world;
    instance.inverseWorld = glm::inverse(world);
    // The inverse transpose of the upper 3×3: its cofactors over its determinant.
    instance.normalMatrix = glm::mat3(glm::cross(b, c), glm::cross(c, a), glm::cross(a, b)) / determinant;
    instance.material = std::move(material);
    instance.occurrenceId = std::move(id);
    instance.castShadow = castShadow;
    instance.receiveShadow = receiveShadow;
    instance.handedness = determinant < 0 ? -1.0f : 1.0f;

    // Without a usable inverse the instance keeps its index but nothing hits it.
    if (!safeInverse(instance.inverseWorld)) return;
    EmbreeGeometry geometry = newEmbreeGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
    rtcSetGeometryInstancedScene(geometry.get(), instance.mesh->meshScene.get());
    rtcSetGeometryTransform(geometry.get(), 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, &instance.world[0][0]);
    rtcCommitGeometry(geometry.get());
    rtcAttachGeometryByID(scene.topScene.get(), geometry.get(), static_cast<unsigned>(scene.instances.size() - 1));
}

}  // namespace vr

#pragma once

#include "engine/scene/scene.h"

#include <glm/mat4x4.hpp>

#include <memory>
#include <string>

namespace vr {

// Places a committed mesh as the next instance of `scene` and, when its
// transform has a usable inverse, into its top-level scene (made on `device`).
void attachMesh(EvaluatedScene& scene, RTCDevice device, std::shared_ptr<Mesh> mesh, const glm::mat4& world,
                std::shared_ptr<const MaterialModel> material, std::string id, bool castShadow, bool receiveShadow);

}  // namespace vr

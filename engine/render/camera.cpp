/*
 * Turns a scene's camera record and a node matrix into a camera, and film positions into
 * world-space rays. The projection is parsed once, makeCamera combines it with each sample's
 * matrix, and cameraRay then works from the camera alone. The footprint reuses cameraRay for the
 * neighbouring pixels, so its rays follow the same mapping.
 */
#include "engine/render/camera.h"

#include "core/float_cast.h"

#include <glm/matrix.hpp>

#include <cmath>

namespace vr {

CameraProjection cameraProjection(const nlohmann::json& record) {
    CameraProjection projection;
    projection.perspective = record.at("projection") == "perspective";
    // The factor converts degrees to radians after halving the angle, so a 90 degree field of view
    // gives a scale of about 1.
    projection.scale = projection.perspective ? std::tan(jsonFloat(record.at("fovYDegrees")) * 0.5f * 0.017453292f)
                                              : jsonFloat(record.at("orthoHeight")) * 0.5f;
    projection.near = jsonFloat(record.at("near"));
    projection.far = jsonFloat(record.at("far"));
    return projection;
}

Camera makeCamera(const CameraProjection& projection, const glm::mat4& world, int width, int height) {
    Camera camera;
    camera.width = width;
    camera.height = height;
    camera.aspect = static_cast<float>(width) / static_cast<float>(height);
    camera.perspective = projection.perspective;
    camera.scale = projection.scale;
    camera.world = world;
    camera.view = glm::inverse(world);
    camera.near = projection.near;
    camera.far = projection.far;
    return camera;
}

Ray cameraRay(const Camera& camera, float px, float py) {
    // Maps px from 0..width to -1..1 before scaling; the middle of the film gives 0. Below, y is
    // flipped because py grows downwards.
    const float sx = camera.aspect * (2.0f * px / static_cast<float>(camera.width) - 1.0f) * camera.scale;
    const float sy = camera.scale * (1.0f - 2.0f * py / static_cast<float>(camera.height));
    Ray ray;
    if (camera.perspective) {
        ray.origin = glm::vec3(camera.world[3]);
        // With w = 0 the matrix's translation leaves the direction alone; the orthographic origin
        // below needs w = 1 to be moved by it.
        ray.direction = glm::vec3(camera.world * glm::vec4(sx, sy, -1.0f, 0.0f));
    } else {
        ray.origin = glm::vec3(camera.world * glm::vec4(sx, sy, 0.0f, 1.0f));
        ray.direction = glm::vec3(camera.world * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f));
    }
    ray.direction = safeNormalize(ray.direction);
    return ray;
}

RayFootprint cameraFootprint(const Camera& camera, float px, float py) {
    RayFootprint footprint;
    footprint.offsetX = cameraRay(camera, px + 1.0f, py);
    footprint.offsetY = cameraRay(camera, px, py + 1.0f);
    footprint.differentials = true;
    // The film is 2 * scale high, so this is one pixel's share: scale 1 at 1000 rows gives 0.002,
    // per unit of distance when in perspective.
    const float spread = 2.0f * camera.scale / static_cast<float>(camera.height);
    footprint.orthoSpread = camera.perspective ? 0.0f : spread;
    footprint.angularSpread = camera.perspective ? spread : 0.0f;
    return footprint;
}

}  // namespace vr

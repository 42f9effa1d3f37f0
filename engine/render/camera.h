#pragma once

#include "engine/render/ray.h"

#include <nlohmann/json.hpp>

#include <glm/mat4x4.hpp>

namespace vr {

// The projection of a scene "Camera" record, read once: what the cameras of
// every shutter sample share.
struct CameraProjection {
    bool perspective = true;
    float scale = 1.0f;  // tan(fovY / 2), or half the orthographic height
    float near = 0.0f;
    float far = 0.0f;
};

CameraProjection cameraProjection(const nlohmann::json& camera);

// The camera of one shutter sample, as the passes read it.
struct Camera {
    int width = 1;
    int height = 1;
    float aspect = 1.0f;  // width / height
    float scale = 1.0f;   // tan(fovY / 2), or half the orthographic height
    bool perspective = true;
    glm::mat4 world{1.0f};  // camera space to world
    glm::mat4 view{1.0f};   // world to camera space
    float near = 0.0f;
    float far = 0.0f;
};

// The camera of a projection placed by its node's world matrix, for a frame
// of width x height pixels.
Camera makeCamera(const CameraProjection& projection, const glm::mat4& world, int width, int height);

// The ray through film position (px, py), px to the right and py down, in
// pixels with pixel centres at +0.5.
Ray cameraRay(const Camera& camera, float px, float py);

// The rays one pixel to the right and one pixel down, and the spread of an
// orthographic or perspective pixel.
RayFootprint cameraFootprint(const Camera& camera, float px, float py);

}  // namespace vr

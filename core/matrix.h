#pragma once

#include <nlohmann/json.hpp>

#include <glm/mat4x4.hpp>

namespace vr {

// A contract "Matrix4" (16 numbers, column-major) as an affine, invertible
// float matrix; anything else fails with "MATRIX_INVALID".
glm::mat4 matrix(const nlohmann::json& elements);

}  // namespace vr

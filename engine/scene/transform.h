#pragma once

#include <nlohmann/json.hpp>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace vr {

// Translation × rotation × scale. The quaternion is normalised first; one of
// length zero is the identity rotation.
glm::mat4 trs(const glm::vec3& translation, const glm::quat& rotation, const glm::vec3& scale);

// A JSON number as a float for a transform. A value beyond float range has
// no float (converting it would be undefined) and fails with
// "MATRIX_INVALID", "Nonfinite matrix".
float transformNumber(const nlohmann::json& value);

// Elements 0, 1, 2 of a JSON number array as floats, as transformNumber.
glm::vec3 vec3(const nlohmann::json& values);

// Elements x, y, z, w of a JSON number array; glm's quaternion takes w first.
glm::quat quaternion(const nlohmann::json& values);

// Unit vector along `v`, or (0, 0, 1) when its length is not above 1e-10.
// Inline: ray queries and shading call it for every hit.
inline glm::vec3 safeNormalize(const glm::vec3& v) {
    const float length = glm::length(v);
    return static_cast<double>(length) > 1e-10 ? v / length : glm::vec3(0, 0, 1);
}

// Every element finite.
bool finiteMatrix(const glm::mat4& m);

}  // namespace vr

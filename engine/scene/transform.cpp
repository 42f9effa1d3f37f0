/*
 * Converts JSON transform members to glm values and composes them into matrices; the vector and
 * quaternion readers go through transformNumber, so an element with no finite float throws.
 */
#include "engine/scene/transform.h"

#include "core/error.h"
#include "core/float_cast.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace vr {

glm::mat4 trs(const glm::vec3& translation, const glm::quat& rotation, const glm::vec3& scale) {
    const float length = glm::length(rotation);
    // Dividing by a zero length would give NaN elements.
    const glm::quat unit = length > 0 ? rotation / length : glm::quat(1, 0, 0, 0);
    const glm::mat4 t = glm::translate(glm::mat4(1), translation);
    const glm::mat4 s = glm::scale(glm::mat4(1), scale);
    // Scale acts first: with scale 2, no rotation and translation (5, 0, 0), the point (1, 0, 0)
    // lands at (7, 0, 0).
    return t * glm::mat4_cast(unit) * s;
}

float transformNumber(const nlohmann::json& value) {
    if (auto f = finiteFloat(value.get<double>())) return *f;
    throw Error("MATRIX_INVALID", "Nonfinite matrix");
}

glm::vec3 vec3(const nlohmann::json& values) {
    return {transformNumber(values.at(0)), transformNumber(values.at(1)), transformNumber(values.at(2))};
}

glm::quat quaternion(const nlohmann::json& values) {
    // The array [0, 0, 0, 1] becomes w = 1 with x, y and z zero, the identity.
    return glm::quat(transformNumber(values.at(3)), transformNumber(values.at(0)), transformNumber(values.at(1)),
                     transformNumber(values.at(2)));
}

bool finiteMatrix(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

}  // namespace vr

#include "core/matrix.h"

#include "core/error.h"
#include "core/float_cast.h"

#include <glm/matrix.hpp>

#include <cmath>

namespace vr {

glm::mat4 matrix(const nlohmann::json& elements) {
    glm::mat4 m(1.0f);
    for (int i = 0; i < 16; ++i) {
        auto element = finiteFloat(elements.at(static_cast<std::size_t>(i)).get<double>());
        if (!element) throw Error("MATRIX_INVALID", "Nonfinite matrix");
        m[i / 4][i % 4] = *element;
    }
    const float det = glm::determinant(m);
    // No tolerance: a near-singular matrix passes, but an overflowing
    // determinant is as unusable as a zero one.
    if (m[0][3] != 0.0f || m[1][3] != 0.0f || m[2][3] != 0.0f || m[3][3] != 1.0f || det == 0.0f || !std::isfinite(det))
        throw Error("MATRIX_INVALID", "Non-affine or singular matrix");
    return m;
}

}  // namespace vr

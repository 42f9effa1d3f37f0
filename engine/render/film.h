#pragma once

#include <glm/vec4.hpp>

#include <vector>

namespace vr {

// One film pixel: linear premultiplied R, G, B, A (16 bytes).
using Rgba = glm::vec4;

// width x height pixels, rows from the top.
using Film = std::vector<Rgba>;

}  // namespace vr

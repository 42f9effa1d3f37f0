#include "core/color.h"

namespace vr {

glm::vec3 color(const nlohmann::json& srgb) {
    return {decode(srgb.at(0).get<float>()), decode(srgb.at(1).get<float>()), decode(srgb.at(2).get<float>())};
}

}  // namespace vr

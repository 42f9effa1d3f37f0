/*
 * Decodes three sRGB channels to linear; a missing one throws.
 */
#include "core/color.h"

#include "core/float_cast.h"

namespace vr {

glm::vec3 color(const nlohmann::json& srgb) {
    return {decode(jsonFloat(srgb.at(0))), decode(jsonFloat(srgb.at(1))), decode(jsonFloat(srgb.at(2)))};
}

}  // namespace vr

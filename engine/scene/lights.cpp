/*
 * Converts the scene's JSON lights into flat records, taking position and direction from the world
 * matrix of the node each one names. The kind decides which extra fields are read: cone cosines
 * for spots, edge vectors for rectangles. A missing field, an unknown node or an out-of-range
 * number throws, so the caller gets the full list or nothing.
 */
#include "engine/scene/lights.h"

#include "core/color.h"
#include "core/error.h"
#include "core/float_cast.h"
#include "core/sample_hash.h"
#include "engine/scene/transform.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <stdexcept>

namespace vr {
namespace {
using Json = nlohmann::json;

constexpr float radiansPerDegree = 0.017453292f;

// A null angle or size (admitted by the rules for other kinds) throws
// nlohmann's type error here: a general failure, never an unchecked read.
float lightNumber(const Json& value) {
    if (auto f = finiteFloat(value.get<double>())) return *f;
    throw std::out_of_range("Light value beyond float range");
}

// Any kind other than the three compared here yields 1.
std::int32_t kindOf(const Json& kind) {
    if (kind == "spot") return 2;
    if (kind == "rectangle") return 3;
    if (kind == "directional") return 0;
    return 1;
}

}  // namespace

std::vector<LightData> evaluateLights(const Json& scene, const WorldMatrices& worldMatrices) {
    std::vector<LightData> lights;
    for (const Json& light : scene.at("lights")) {
        const glm::mat4& w = worldMatrices.at(light.at("nodeId").get<std::string>());
        LightData data;
        data.kind = kindOf(light.at("kind"));
        data.position = glm::vec3(w[3]);
        // The zero fourth component keeps the node's translation out of the direction, which is
        // its local -Z axis in world space.
        data.direction = safeNormalize(glm::vec3(w * glm::vec4(0, 0, -1, 0)));
        if (data.kind == 2) {
            data.cosInner = std::cos(lightNumber(light.at("innerAngleDegrees")) * radiansPerDegree);
            data.cosOuter = std::cos(lightNumber(light.at("outerAngleDegrees")) * radiansPerDegree);
        } else if (data.kind == 3) {
            // The edges span the full width and height and carry the node's scale.
            data.edgeU = glm::vec3(w * glm::vec4(lightNumber(light.at("width")), 0, 0, 0));
            data.edgeV = glm::vec3(w * glm::vec4(0, lightNumber(light.at("height")), 0, 0));
            const glm::vec3 n = glm::cross(data.edgeU, data.edgeV);
            const float area = glm::length(n);
            if (static_cast<double>(area) <= 1e-12) throw Error("LIGHT_AREA_INVALID", "Degenerate area light");
            // For an unrotated 2 by 3 light, n is (0, 0, 6) and the area 6, giving (0, 0, -1), the
            // node's -Z again. Areas above 1e-12 but no more than 1e-10 are accepted with a fixed
            // direction instead of a division by a tiny number.
            data.direction = static_cast<double>(area) <= 1e-10 ? glm::vec3(0, 0, -1) : -n / area;
        }
        data.linearColor = color(light.at("color"));
        data.intensity = lightNumber(light.at("intensity"));
        data.castShadow = light.at("castShadow").get<bool>();
        data.key = light.at("role") == "key";
        data.idHash = fnv(light.at("id").get_ref<const std::string&>());
        lights.push_back(data);
    }
    return lights;
}

}  // namespace vr

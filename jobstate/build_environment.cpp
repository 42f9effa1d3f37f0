#include "jobstate/manifest.h"

namespace vr {

// VR_COMPILER and VR_PLATFORM are fixed when the build is configured.
nlohmann::json buildEnvironment() {
    return nlohmann::json::array({{{"key", "compiler"}, {"value", VR_COMPILER}},
                                  {{"key", "platform"}, {"value", VR_PLATFORM}}});
}

}  // namespace vr

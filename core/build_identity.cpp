/*
 * Ties the build identity to the backend name by hashing both together.
 */
#include "core/build_identity.h"

#include "core/canonical.h"

namespace vr {

std::string backendBuildHash() {
    return sha(std::string(engineBuildHash) + "cpu-embree");
}

}  // namespace vr

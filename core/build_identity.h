#pragma once

#include <string>
#include <string_view>

namespace vr {

// Identifies this renderer build. Checkpoints and owner records written by a
// build with another value are not resumed or accepted, so change it whenever
// rendered output or stored records would differ.
inline constexpr std::string_view engineBuildHash = "6c2ad8fe1be436949e9de36949afdf994dfc78123cb05f711ce8b79d11790d98";

// Identifies the set of libraries the renderer is built with; change it with them.
inline constexpr std::string_view dependencyLockHash =
    "b0295d3dcbb42c2b777f2050941de23c140e3da15564fad1682f4194aa1a55e5";

// SHA-256 of the engine build hash followed by "cpu-embree".
std::string backendBuildHash();

}  // namespace vr

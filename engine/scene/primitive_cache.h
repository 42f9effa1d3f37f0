#pragma once

#include "engine/assets/assets.h"

#include <map>
#include <memory>
#include <string>

namespace vr {

// glTF primitive meshes by cache key, made and committed on first use and
// kept across evaluations while an instance places them. An empty entry is
// one whose build failed.
using PrimitiveCache = std::map<std::string, std::shared_ptr<Mesh>>;

// Drops the meshes nothing but the cache holds; empty entries stay.
void prunePrimitiveCache(PrimitiveCache& cache);

}  // namespace vr

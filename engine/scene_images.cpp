#include "engine/engine.h"

namespace vr {

// Image assets are decoded on first use by the texture support; until a
// material samples them, a build has nothing to decode.
void Engine::decodeSceneImages() {}

}  // namespace vr

#include "engine/engine.h"

#include "core/error.h"

namespace vr {

// Stand-in until the texture decoder joins this library: an imported image
// is checked for bytes only and left out of the table.
void Engine::decodeImage(const std::string&, std::string_view bytes) {
    if (bytes.empty()) throw Error("TEXTURE_ASSET_INVALID", "PNG/JPEG decode or size invalid");
}

}  // namespace vr

#include "engine/engine.h"

#include "core/package_path.h"
#include "engine/texture_decode.h"

namespace vr {

// Image assets are decoded once per Engine, on the first build. The bytes
// are verified again so the decoder only ever sees checked bytes, even when
// the file changed after construction.
void Engine::decodeSceneImages() {
    for (const auto& asset : scene.at("assets")) {
        if (asset.at("kind") != "image") continue;
        const std::string& id = asset.at("id").get_ref<const std::string&>();
        if (images.count(id + "data")) continue;
        decodeImage(id, verifyAsset(root, asset));
    }
}

void Engine::decodeImage(const std::string& key, std::string_view bytes) {
    ImageVariants variants = decodeImageVariants(bytes);
    images[key + "data"] = std::move(variants.data);
    images[key + "color"] = std::move(variants.color);
}

}  // namespace vr

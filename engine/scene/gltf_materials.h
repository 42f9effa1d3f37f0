#pragma once

#include "engine/assets/assets.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vr {

// A glTF material as a scene "Material" for the toon model: the default
// material with the glTF colours, alpha, emission, sidedness and texture
// bindings; metalness and roughness kept in `pbr`. Records the conversion
// warnings in the assets' import report; refuses clearcoat and transmission.
nlohmann::json importedMaterial(Assets& assets, const AssetData& asset, gltf::Index material);

// A texture binding as a "TextureRef" sampling `channel`, or null without a
// binding; the image is decoded into the assets' image table on first use.
nlohmann::json importedTextureRef(Assets& assets, const AssetData& asset, const std::optional<gltf::TextureInfo>& binding,
                                  const std::string& channel);

}  // namespace vr

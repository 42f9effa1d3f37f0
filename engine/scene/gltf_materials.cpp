/*
 * Turns one glTF material into the scene's JSON material and its texture bindings into JSON
 * texture references. The material starts from the default one and its fields are overwritten in
 * turn, and each texture slot goes through the same conversion with its own channel string. That
 * conversion fetches the image bytes, names them by their hash and decodes them into the shared
 * image table when that name is new. Both conversions change the assets object as they go, adding
 * images or warnings, so a later throw leaves the earlier additions in place.
 */
#include "engine/scene/gltf_materials.h"

#include "core/canonical.h"
#include "core/color.h"
#include "core/error.h"
#include "core/json_io.h"
#include "core/package_path.h"

#include <filesystem>

namespace vr {
namespace {

using Json = nlohmann::json;

const char* const toonLoss = "Retained for PBR; ignored by legacy direct/toon shading";

// glTF numbers are 32-bit; the report and the material carry them widened.
Json number(float value) {
    return static_cast<double>(value);
}

Json pair(const std::array<float, 2>& v) {
    return {number(v[0]), number(v[1])};
}

bool hasExtension(const Json& extensions, const char* name) {
    return extensions.is_object() && extensions.contains(name);
}

// A mode that is neither clamp nor mirror, whatever its value, falls through to repeat.
const char* wrapName(std::uint32_t mode) {
    if (mode == gltf::wrapClampToEdge) return "clamp";
    if (mode == gltf::wrapMirroredRepeat) return "mirror";
    return "repeat";
}

// The bytes of an image: its buffer view, or the file its relative uri
// names beside the GLB (read without a catalogue entry).
std::string imageBytes(const Assets& assets, const AssetData& asset, const gltf::Image& image) {
    // A buffer view wins over a uri when an image carries both.
    if (image.bufferView) {
        const auto view = gltf::viewBytes(asset.data, *image.bufferView);
        if (!view) throw Error("TEXTURE_ASSET_INVALID", "Texture bytes missing");
        return {reinterpret_cast<const char*>(view->data()), view->size()};
    }
    if (!image.uri) throw Error("TEXTURE_ASSET_INVALID", "Texture bytes missing");
    // This prefix test must come before the path is built, or the data text would be looked up as
    // a file name.
    if (image.uri->compare(0, 5, "data:") == 0)
        throw Error("CAPABILITY_UNSUPPORTED", "Embedded data URI image must be packaged as an image asset");
    // Decoded once, as buffer uris are; the path rules then judge the decoded text.
    const std::string directory = std::filesystem::path(asset.asset.at("path").get<std::string>()).parent_path().string();
    const std::string uri = gltf::decodeUri(*image.uri);
    // The uri is taken relative to the GLB's own folder: with the asset at models/a.glb, tex/b.png
    // resolves as models/tex/b.png. A GLB at the top level has an empty folder, and joining that
    // with a slash would turn the relative path into an absolute one.
    return read(resolve(assets.root(), directory.empty() ? uri : directory + "/" + uri));
}

}  // namespace

Json importedTextureRef(Assets& assets, const AssetData& asset, const std::optional<gltf::TextureInfo>& binding,
                        const std::string& channel) {
    // The nullptr becomes a JSON null, which is how an unbound slot appears in the material.
    if (!binding) return nullptr;
    const gltf::Document& doc = asset.data;
    const gltf::Texture& texture = doc.textures.at(binding->index);
    if (!texture.source) throw Error("TEXTURE_ASSET_INVALID", "Texture image missing");
    const std::string bytes = imageBytes(assets, asset, doc.images.at(*texture.source));
    // The name depends on the bytes alone, so two glTF images with identical content, even from
    // different assets, share one table entry and are decoded once. The bytes are still read and
    // hashed on every call.
    const std::string imageId = "embedded_" + sha(bytes);
    // The lookup key has "data" appended, while decodeImage is given the bare id; the two must
    // stay in step or the check no longer finds earlier images.
    if (!assets.images().contains(imageId + "data")) assets.decodeImage(imageId, bytes);

    const gltf::Sampler* sampler = texture.sampler ? &doc.samplers.at(*texture.sampler) : nullptr;
    const gltf::TextureTransform transform = binding->transform.value_or(gltf::TextureTransform{});
    // A texCoord inside the transform extension overrides the binding's own: binding 0 with
    // transform 1 gives 1, and a transform without one leaves 0.
    const std::uint64_t texCoord = binding->transform && transform.texCoord ? *transform.texCoord : binding->texCoord;
    // A texture without a sampler repeats both ways. The rotation is subtracted from zero rather
    // than negated, so 0 stays plain 0 instead of becoming -0, while 0.25 becomes -0.25.
    return {{"assetId", imageId},
            {"texCoord", texCoord},
            {"wrapU", sampler ? wrapName(sampler->wrapS) : "repeat"},
            {"wrapV", sampler ? wrapName(sampler->wrapT) : "repeat"},
            // The extension rotates texture coordinates clockwise; the
            // contract's rotation turns them the other way.
            {"uvTransform",
             {{"offset", pair(transform.offset)},
              {"scale", pair(transform.scale)},
              {"rotationRadians", number(0.0f - transform.rotation)},
              {"pivot", {0, 0}}}},
            {"normalYSign", 1},
            {"uvAuthority", "parameters"},
            {"uvMatrix3", nullptr},
            {"flipY", false},
            {"channel", channel}};
}

Json importedMaterial(Assets& assets, const AssetData& asset, gltf::Index k) {
    const gltf::Material& source = asset.data.materials.at(k);
    const std::string digest = asset.asset.at("sha256").get<std::string>();
    const std::string pointer = "/materials/" + std::to_string(k);
    const bool unlit = hasExtension(source.extensions, "KHR_materials_unlit");
    Json material = defaultMaterial();

    // Without this block the colour, opacity and pbr entries keep what the default material gave
    // them.
    if (const auto& pbr = source.pbrMetallicRoughness) {
        const auto& c = pbr->baseColorFactor;
        // Only the three colour components pass through encode; alpha here and the emissive factor
        // below are stored as they come.
        material["baseColor"] = {number(encode(c[0])), number(encode(c[1])), number(encode(c[2]))};
        material["opacity"] = number(c[3]);
        // This assignment replaces the whole pbr object; its two maps start as null and are filled
        // in further down, once the textures are converted.
        material["pbr"] = {{"metalness", number(pbr->metallicFactor)},
                           {"roughness", number(pbr->roughnessFactor)},
                           {"metalnessMap", nullptr},
                           {"roughnessMap", nullptr}};
        // Unlit materials raise neither warning. For the others, metalness 0 with roughness 1 and
        // no metallic-roughness texture is the one combination that stays silent.
        if (!unlit) {
            if (pbr->metallicFactor != 0.0f)
                assets.issue("warnings", "PBR_TO_TOON_METALNESS", pointer + "/pbrMetallicRoughness/metallicFactor",
                             digest, toonLoss);
            if (pbr->roughnessFactor != 1.0f || pbr->metallicRoughnessTexture)
                assets.issue("warnings", "PBR_TO_TOON_ROUGHNESS", pointer + "/pbrMetallicRoughness/roughnessFactor",
                             digest, toonLoss);
        }
    }
    material["family"] = unlit ? "unlit" : "softToon";
    material["doubleSided"] = source.doubleSided;
    material["opacityMode"] = source.alphaMode == gltf::AlphaMode::Mask    ? "mask"
                              : source.alphaMode == gltf::AlphaMode::Blend ? "blend"
                                                                           : "opaque";
    material["alphaCutoff"] = number(source.alphaCutoff);
    const auto& e = source.emissiveFactor;
    material["emissiveLinear"] = {number(e[0]), number(e[1]), number(e[2])};
    if (const auto& pbr = source.pbrMetallicRoughness) {
        material["baseMap"] = importedTextureRef(assets, asset, pbr->baseColorTexture, "rgba");
        // Both maps come from one glTF texture, metalness from its blue channel and roughness from
        // its green. The second call yields the same image id, so it does not decode again.
        material["pbr"]["metalnessMap"] = importedTextureRef(assets, asset, pbr->metallicRoughnessTexture, "b");
        material["pbr"]["roughnessMap"] = importedTextureRef(assets, asset, pbr->metallicRoughnessTexture, "g");
    }
    material["normalMap"] = importedTextureRef(assets, asset, source.normalTexture, "rgb");
    // The scale belongs to the texture binding, so without a normal texture it is written as 0.
    material["normalScale"] = source.normalTexture ? number(source.normalTexture->scale) : Json(0);
    material["emissiveMap"] = importedTextureRef(assets, asset, source.emissiveTexture, "rgb");
    if (source.occlusionTexture)
        assets.issue("warnings", "PBR_TO_TOON_AO", pointer + "/occlusionTexture", digest, "AO is not applied");
    // Tested last, so the warnings and decoded images recorded above remain in the assets when
    // this throws.
    if (hasExtension(source.extensions, "KHR_materials_transmission") ||
        hasExtension(source.extensions, "KHR_materials_clearcoat"))
        throw Error("MATERIAL_IMPORT_UNSUPPORTED", "Transmission/clearcoat must be explicitly converted by the host");
    return material;
}

}  // namespace vr

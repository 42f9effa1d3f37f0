#include "engine/assets/assets.h"

#include "core/error.h"
#include "core/package_path.h"

#include <map>

namespace vr {
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

bool supportedExtension(const std::string& name) {
    return name == "KHR_materials_unlit" || name == "KHR_texture_transform";
}

}  // namespace

std::shared_ptr<AssetData> Assets::loadGlb(const Json& asset, Bytes bytes) {
    auto glb = std::make_shared<AssetData>();
    glb->bytes = std::move(bytes);
    glb->asset = asset;
    glb->data = gltf::parse(glb->bytes);
    gltf::Document& doc = glb->data;

    for (const std::string& name : doc.extensionsRequired)
        if (!supportedExtension(name)) throw Error("CAPABILITY_UNSUPPORTED", "Required glTF extension: " + name);

    // Each external buffer names a catalogued asset by one path, used both
    // for this check and for the load: its uri decoded once, joined to the
    // GLB's directory and resolved.
    const std::string directory = fs::path(asset.at("path").get<std::string>()).parent_path().generic_string();
    const std::size_t assetCount = scene_.at("assets").size();
    std::map<std::string, std::size_t> catalogued;  // decoded uri → asset index
    for (const gltf::Buffer& buffer : doc.buffers) {
        if (!buffer.uri || buffer.uri->starts_with("data:")) continue;
        const std::string decoded = gltf::decodeUri(*buffer.uri);
        // Joined to the directory, a leading "/" would pass the path rules.
        if (decoded.starts_with('/')) throw Error("PACKAGE_INVALID", "Unsafe path");
        const fs::path file = resolve(root_, directory.empty() ? decoded : directory + "/" + decoded);
        std::size_t found = assetCount;
        for (std::size_t i = 0; i < assetCount && found == assetCount; ++i) {
            try {
                if (assetPath(i) == file) found = i;
            } catch (const Error&) {
                // An asset whose own path is refused fails in its own turn.
            }
        }
        if (found == assetCount) throw Error("REFERENCE_MISSING", "External GLB buffer not catalogued");
        catalogued.emplace(decoded, found);
    }

    // Buffers naming one file share one verified copy.
    std::map<std::size_t, std::shared_ptr<const Bytes>> served;
    auto fetch = [&](const std::string& decodedUri, std::uint64_t) -> gltf::SharedBytes {
        const std::size_t index = catalogued.at(decodedUri);
        std::shared_ptr<const Bytes>& bytesOfFile = served[index];
        if (!bytesOfFile)
            bytesOfFile = std::make_shared<const Bytes>(verifyAsset(root_, scene_.at("assets").at(index)));
        return bytesOfFile;
    };
    gltf::loadBuffers(doc, fetch);
    gltf::validate(doc);
    return glb;
}

}  // namespace vr

#include "engine/assets/assets.h"

#include "core/package_path.h"
#include "core/scene_rules.h"
#include "engine/assets/texture_decode.h"

namespace vr {
namespace fs = std::filesystem;
using Json = nlohmann::json;

Assets::Assets(fs::path packageRoot, Json baseScene)
    : root_(std::move(packageRoot)), scene_(std::move(baseScene)), importReport_(initialImportReport()) {
    device_ = newEmbreeDevice();
    validateScene(scene_);
    defaultModel_ = std::make_shared<const MaterialModel>(defaultMaterial());

    const Json& assets = scene_.at("assets");
    assetPaths_.resize(assets.size());
    for (const Json& asset : assets) {
        // Each asset is verified just before it is used, in catalogue order.
        std::string bytes = verifyAsset(root_, asset);
        const Json& kind = asset.at("kind");
        if (kind == "glb")
            loadGlb(asset, std::move(bytes));
        else if (kind == "mesh")
            loadMeshAsset(asset, std::move(bytes));
    }
}

Assets::~Assets() {
    nativeMeshes_.clear();
    device_.reset();
}

const fs::path& Assets::assetPath(std::size_t assetIndex) {
    std::optional<fs::path>& path = assetPaths_.at(assetIndex);
    if (!path) path = resolve(root_, scene_.at("assets").at(assetIndex).at("path").get<std::string>());
    return *path;
}

void Assets::commitMesh(const std::shared_ptr<Mesh>& mesh) {
    EmbreeScene meshScene = newEmbreeScene(device_.get());
    // A mesh without triangles keeps an empty scene: nothing can hit it.
    if (!mesh->triangles.empty()) {
        EmbreeGeometry geometry = newEmbreeGeometry(device_.get(), RTC_GEOMETRY_TYPE_TRIANGLE);
        shareEmbreeBuffer(device_.get(), geometry.get(), RTC_BUFFER_TYPE_VERTEX, RTC_FORMAT_FLOAT3,
                          mesh->positions.data(), 12, mesh->positions.size());
        shareEmbreeBuffer(device_.get(), geometry.get(), RTC_BUFFER_TYPE_INDEX, RTC_FORMAT_UINT3,
                          mesh->triangles.data(), 12, mesh->triangles.size());
        rtcCommitGeometry(geometry.get());
        rtcAttachGeometry(meshScene.get(), geometry.get());
    }
    rtcCommitScene(meshScene.get());
    mesh->meshScene = std::move(meshScene);
}

NativeMotion* Assets::nativeMotion(const std::string& id) {
    const auto found = nativeMotions_.find(id);
    return found == nativeMotions_.end() ? nullptr : &found->second;
}

void Assets::decodeSceneImages() {
    for (const auto& asset : scene_.at("assets")) {
        if (asset.at("kind") != "image") continue;
        const std::string& id = asset.at("id").get_ref<const std::string&>();
        if (images_.count(id + "data")) continue;
        decodeImage(id, verifyAsset(root_, asset));
    }
}

void Assets::decodeImage(const std::string& key, std::string_view bytes) {
    ImageVariants variants = decodeImageVariants(bytes);
    images_[key + "data"] = std::move(variants.data);
    images_[key + "color"] = std::move(variants.color);
}

void Assets::issue(const std::string& kind, const std::string& code, const std::string& sourcePointer,
                   const std::string& assetSha256, const std::string& message) {
    recordIssue(importReport_, reportIndex_, kind, code, sourcePointer, assetSha256, message);
}

void Assets::appendMapping(const Mapping& mapping) {
    recordMapping(importReport_, reportIndex_, mapping);
}

}  // namespace vr

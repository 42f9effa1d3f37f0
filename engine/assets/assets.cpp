#include "engine/assets/assets.h"

#include "core/package_path.h"
#include "core/scene_rules.h"
#include "engine/assets/texture_decode.h"

namespace vr {
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// What loading one catalogued asset made.
struct LoadedAsset {
    std::shared_ptr<AssetData> glb;
    std::optional<NativeMeshAsset> mesh;
};

}  // namespace

Assets::Assets(fs::path packageRoot, Json baseScene, MeshUse use)
    : root_(std::move(packageRoot)),
      scene_(std::move(baseScene)),
      meshUse_(use),
      importReport_(initialImportReport()) {
    device_ = newEmbreeDevice();
    validateScene(scene_);
    defaultModel_ = std::make_shared<const MaterialModel>(defaultMaterial());
    assetPaths_.resize(scene_.at("assets").size());
    loadCatalogue();
}

void Assets::loadCatalogue() {
    const Json& assets = scene_.at("assets");
    // Loading one asset reads the catalogue and the files only, so each is
    // read, verified and built on its own; only what they made meets here.
    std::vector<LoadedAsset> loaded(assets.size());
    runInIndexOrder(assets.size(), [&](std::size_t i) {
        // Each asset is verified just before it is used.
        Bytes bytes = verifyAsset(root_, assets[i]);
        const Json& kind = assets[i].at("kind");
        if (kind == "glb")
            loaded[i].glb = loadGlb(assets[i], std::move(bytes));
        else if (kind == "mesh")
            loaded[i].mesh = loadMeshAsset(std::move(bytes));
    });
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const std::string& id = assets[i].at("id").get_ref<const std::string&>();
        if (loaded[i].glb) glbAssets_.emplace(id, std::move(loaded[i].glb));
        if (loaded[i].mesh) {
            nativeMeshes_.emplace(id, std::move(loaded[i].mesh->meshes));
            if (loaded[i].mesh->motion) nativeMotions_.emplace(id, std::move(*loaded[i].mesh->motion));
        }
    }
}

const fs::path& Assets::assetPath(std::size_t assetIndex) {
    const std::lock_guard lock(assetPathsLock_);
    std::optional<fs::path>& path = assetPaths_.at(assetIndex);
    if (!path) path = resolve(root_, scene_.at("assets").at(assetIndex).at("path").get<std::string>());
    return *path;
}

void Assets::commitMesh(const std::shared_ptr<Mesh>& mesh) {
    if (meshUse_ == MeshUse::checksOnly) return;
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
    // Embree keeps an error a thread's own: a commit on a worker thread is
    // checked on that thread, or its failure would surface at another mesh.
    if (embreeFailed(device_.get())) throw Error("INTERNAL_ERROR", "Embree scene build failed");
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
    recordMapping(reportIndex_, mapping);
}

void Assets::writeMappings() {
    vr::writeMappings(importReport_, reportIndex_);
}

}  // namespace vr

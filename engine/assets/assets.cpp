#include "engine/assets/assets.h"

#include "core/package_path.h"
#include "core/scene_rules.h"
#include "engine/assets/texture_decode.h"

#include <tbb/parallel_for.h>

#include <atomic>
#include <exception>

namespace vr {
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// What loading one catalogued asset made, or why it failed.
struct LoadedAsset {
    std::exception_ptr failure;
    std::shared_ptr<AssetData> glb;
    std::optional<NativeMeshAsset> mesh;
};

}  // namespace

Assets::Assets(fs::path packageRoot, Json baseScene)
    : root_(std::move(packageRoot)), scene_(std::move(baseScene)), importReport_(initialImportReport()) {
    device_ = newEmbreeDevice();
    validateScene(scene_);
    defaultModel_ = std::make_shared<const MaterialModel>(defaultMaterial());
    assetPaths_.resize(scene_.at("assets").size());
    loadCatalogue();
}

Assets::~Assets() {
    nativeMeshes_.clear();
    device_.reset();
}

void Assets::loadCatalogue() {
    const Json& assets = scene_.at("assets");
    // Loading one asset reads the catalogue and the files only, so each is
    // read, verified and built on its own; only what they made meets here.
    std::vector<LoadedAsset> loaded(assets.size());
    std::atomic<std::size_t> firstFailure = assets.size();  // nothing after it is needed
    tbb::parallel_for(
        std::size_t{0}, assets.size(),
        [&](std::size_t i) {
            if (i > firstFailure.load(std::memory_order_relaxed)) return;
            try {
                // Each asset is verified just before it is used.
                std::string bytes = verifyAsset(root_, assets[i]);
                const Json& kind = assets[i].at("kind");
                if (kind == "glb")
                    loaded[i].glb = loadGlb(assets[i], std::move(bytes));
                else if (kind == "mesh")
                    loaded[i].mesh = loadMeshAsset(std::move(bytes));
            } catch (...) {
                loaded[i].failure = std::current_exception();
                std::size_t seen = firstFailure.load(std::memory_order_relaxed);
                while (i < seen && !firstFailure.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
                }
            }
        },
        tbb::simple_partitioner());  // one asset a task

    // In catalogue order, as loading one asset after another would meet them.
    for (std::size_t i = 0; i < assets.size(); ++i) {
        LoadedAsset& asset = loaded[i];
        if (asset.failure) std::rethrow_exception(asset.failure);
        const std::string& id = assets[i].at("id").get_ref<const std::string&>();
        if (asset.glb) glbAssets_.emplace(id, std::move(asset.glb));
        if (asset.mesh) {
            nativeMeshes_.emplace(id, std::move(asset.mesh->meshes));
            if (asset.mesh->motion) nativeMotions_.emplace(id, std::move(*asset.mesh->motion));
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

/*
 * Sets up the engine from a scene package and manages what its meshes need from Embree. The
 * constructor validates the scene, then verifies and loads the assets one by one, and indexes the
 * scene last. commitMesh turns a mesh's triangles into an Embree scene on the shared device, and
 * the destructor releases in the reverse direction.
 */
#include "engine/engine.h"

#include "core/error.h"
#include "core/package_path.h"
#include "core/scene_rules.h"
#include "engine/import_report.h"

#include <cstring>

namespace vr {
namespace fs = std::filesystem;
using Json = nlohmann::json;

Engine::Engine(fs::path packageRoot, Json baseScene)
    : root(std::move(packageRoot)), scene(std::move(baseScene)), importReport(initialImportReport()) {
    // Made before any asset is loaded, because commitMesh builds on it.
    device = newEmbreeDevice();
    validateScene(scene);
    defaultModel = std::make_shared<const MaterialModel>(defaultMaterial());

    const Json& assets = scene.at("assets");
    assetPaths.resize(assets.size());
    for (const Json& asset : assets) {
        // Each asset is verified just before it is used, in catalogue order.
        std::string bytes = verifyAsset(root, asset);
        // Assets of other kinds are verified here but not loaded.
        const Json& kind = asset.at("kind");
        if (kind == "glb")
            loadGlb(asset, std::move(bytes));
        else if (kind == "mesh")
            loadMeshAsset(asset, std::move(bytes));
    }
    baseIndex = indexScene(scene, nativeMeshes);
}

Engine::~Engine() {
    // Scenes and meshes go first and the device they were made on goes last.
    topScene.reset();
    instances.clear();
    primitiveCache.clear();
    nativeMeshes.clear();
    device.reset();
}

const fs::path& Engine::assetPath(std::size_t assetIndex) {
    std::optional<fs::path>& path = assetPaths.at(assetIndex);
    // Resolved on first use and then kept; an index outside the catalogue throws from at().
    if (!path) path = resolve(root, scene.at("assets").at(assetIndex).at("path").get<std::string>());
    return *path;
}

void Engine::commitMesh(const std::shared_ptr<Mesh>& mesh) {
    EmbreeScene meshScene = newEmbreeScene(device.get());
    // A mesh without triangles keeps an empty scene: nothing can hit it.
    if (!mesh->triangles.empty()) {
        EmbreeGeometry geometry = newEmbreeGeometry(device.get(), RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* positions = static_cast<float*>(newEmbreeBuffer(device.get(), geometry.get(), RTC_BUFFER_TYPE_VERTEX,
                                                              RTC_FORMAT_FLOAT3, 12, mesh->vertices.size()));
        // Positions are copied one by one because the buffer holds them tightly packed, 12 bytes
        // each. Without vertices the pointer may be NULL, but the loop does not run.
        for (std::size_t i = 0; i < mesh->vertices.size(); ++i)
            std::memcpy(positions + 3 * i, &mesh->vertices[i].position, 12);
        void* indices = newEmbreeBuffer(device.get(), geometry.get(), RTC_BUFFER_TYPE_INDEX, RTC_FORMAT_UINT3, 12,
                                        mesh->triangles.size());
        std::memcpy(indices, mesh->triangles.data(), mesh->triangles.size() * 12);
        rtcCommitGeometry(geometry.get());
        // The scene takes its own reference, so the local one may be released at the end of this
        // block.
        rtcAttachGeometry(meshScene.get(), geometry.get());
    }
    rtcCommitScene(meshScene.get());
    // Handed over only after the commit, so a failed build leaves the mesh's previous scene in
    // place.
    mesh->meshScene = std::move(meshScene);
}

}  // namespace vr

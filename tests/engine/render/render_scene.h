#pragma once

#include "core/control.h"
#include "engine/render/render.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vr::test {

// The members of a native mesh payload; empty attributes are written as null.
struct MeshData {
    std::vector<float> positions, normals, uv0, uv1, tangents;
    std::vector<std::uint32_t> indices;
};

// A rectangle in the plane z, facing +z, with uv (0, 0) at its lower left.
MeshData quad(float halfWidth, float halfHeight, float z = 0.0f);

// A unit-radius sphere of segments x segments quads, facing outwards, with
// normals and uv.
MeshData sphere(int segments);

// The mesh turned to face the other way: winding and normals.
MeshData flipped(MeshData mesh);

// The native mesh payload of `mesh`: one group of all its triangles, material slot 0.
nlohmann::json meshPayload(const MeshData& mesh);

// Quaternion (x, y, z, w) of `degrees` about the x axis.
nlohmann::json aboutX(float degrees);

// 8-bit RGBA pixels of a size x size checkerboard of cell x cell squares:
// `odd` where the cell column and row add up to an odd number, else `even`.
std::vector<unsigned char> checker(int size, int cell, std::array<unsigned char, 4> odd,
                                   std::array<unsigned char, 4> even);

// A scene package on disk, built step by step: native mesh and image
// assets, materials, nodes placing meshes, lights and one camera "main".
class ScenePackage {
public:
    ScenePackage();

    const std::filesystem::path& root() const { return dir_.path(); }

    void addMesh(const std::string& id, const MeshData& mesh);
    void addImage(const std::string& id, const std::string& bytes);
    void addMaterial(const nlohmann::json& material);
    // A node placing the mesh's first group with `materialId`.
    nlohmann::json& addNode(const std::string& id, const std::string& meshId, const std::string& materialId,
                            glm::vec3 translation = glm::vec3(0.0f), glm::vec3 scale = glm::vec3(1.0f));
    // A light on a node of its own at `translation` with rotation `rotation`.
    nlohmann::json& addLight(const std::string& id, const std::string& kind, glm::vec3 translation = glm::vec3(0.0f),
                             const nlohmann::json& rotation = {0, 0, 0, 1});

    // The camera node's translation; a perspective camera of 45 degrees by default.
    nlohmann::json& cameraNode();
    nlohmann::json& camera();

    nlohmann::json scene;

private:
    TempDir dir_;
    void addAsset(const std::string& id, const std::string& kind, const std::string& path, const std::string& bytes);
};

// A full "Material" record: the default material under this id.
nlohmann::json material(const std::string& id);

// A job for the scene: width x height, "standard-direct-v1", spp 1, tent
// filter of radius 0.5, one shutter step.
nlohmann::json renderJob(const nlohmann::json& scene, int width, int height);

// The rendering benchmark's scene: nine 500,000-triangle spheres of
// `materialId` on a 3 x 3 grid before a 24 x 16 wall at z = -2, and one
// shadow-casting directional key light from the camera's side.
void addSphereGrid(ScenePackage& package, const std::string& materialId);

// Its frame: 1920 x 1080 pixels, spp 4, tent filter of radius 1, `integrator`.
nlohmann::json sphereGridJob(const nlohmann::json& scene, const std::string& integrator);

// A checker-textured, outlined ball, a double-sided blend veil before it
// and a wall behind, under a shadow-casting rectangle key light with some
// ambient light.
void addVeiledBall(ScenePackage& package);

// PNG bytes of an 8-bit RGBA image.
std::string pngBytes(int width, int height, const std::vector<unsigned char>& rgba);

// One shutter sample of a frame through the passes, as the frame driver runs
// them; the live preview is written to `output` when one is given, by `live`
// when that is given too (and still writing, maybe, when this returns), else
// by a writer of its own that has finished when this returns.
struct FrameRender {
    Film film;
    std::vector<nlohmann::json> progress;  // payloads of the "progress" events
};
FrameRender renderFrame(Engine& engine, const nlohmann::json& job, int threads,
                        const std::filesystem::path& output = {}, const Control* control = nullptr,
                        LivePreview* live = nullptr);

}  // namespace vr::test

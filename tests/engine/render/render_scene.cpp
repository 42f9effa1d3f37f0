/*
 * Builds small scenes in code and renders them through the engine's passes for tests. Geometry
 * helpers fill a MeshData, meshPayload turns it into JSON, and ScenePackage writes the bytes under
 * its temporary directory while recording the matching entry in its in-memory `scene`. Jobs are
 * JSON records derived from that scene. renderFrame then works from an Engine and a job: it
 * validates the job, builds the engine, finds the camera and runs the passes into a film. It reads
 * the scene from the engine's assets, not from a ScenePackage.
 */
#include "render_scene.h"

#include "core/canonical.h"
#include "core/job_rules.h"
#include "core/occurrence_id.h"
#include "engine/image/stb_codecs.h"
#include "support/fixtures.h"

#include <tbb/global_control.h>

#include <cmath>
#include <mutex>

namespace vr::test {

using Json = nlohmann::json;

namespace {

// An empty vector would otherwise serialise as [], so the null is returned explicitly.
Json numbers(const std::vector<float>& values) {
    if (values.empty()) return nullptr;
    return Json(values);
}

// Takes the record from the two-argument fixture, then overwrites its three transform members. The
// rotation is a quaternion in x, y, z, w order.
Json trsNode(const std::string& id, glm::vec3 t, glm::vec3 s, const Json& rotation) {
    Json n = test::trsNode(id, nullptr);
    n["translation"] = {t.x, t.y, t.z};
    n["rotation"] = rotation;
    n["scale"] = {s.x, s.y, s.z};
    return n;
}

}  // namespace

// The corners run counter-clockwise seen from +z, which agrees with the normals, and the two
// triangles share the diagonal 0-2. The arguments are half extents: quad(12, 8) is 24 wide and 16
// high.
MeshData quad(float hw, float hh, float z) {
    MeshData m;
    m.positions = {-hw, -hh, z, hw, -hh, z, hw, hh, z, -hw, hh, z};
    m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    m.uv0 = {0, 0, 1, 0, 1, 1, 0, 1};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

MeshData sphere(int n) {
    MeshData m;
    const float pi = 3.14159265f;
    // Makes (n + 1) x (n + 1) vertices. The last column repeats the positions of the first but has
    // u = 1 instead of 0, so the texture does not run backwards across the seam. n must be at
    // least 1, because it is a divisor.
    for (int i = 0; i <= n; ++i) {
        const float theta = pi * static_cast<float>(i) / static_cast<float>(n);  // from the north pole
        for (int j = 0; j <= n; ++j) {
            const float phi = 2.0f * pi * static_cast<float>(j) / static_cast<float>(n);
            // The minus sign on z makes growing phi run to the right seen from outside, which the
            // winding below needs to face outwards. With radius 1 the position is also the unit
            // normal.
            const float x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = -std::sin(theta) * std::sin(phi);
            m.positions.insert(m.positions.end(), {x, y, z});
            m.normals.insert(m.normals.end(), {x, y, z});
            m.uv0.insert(m.uv0.end(), {static_cast<float>(j) / n, 1.0f - static_cast<float>(i) / n});
        }
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // A row holds n + 1 vertices, so c lies directly below a. For n = 2, i = 1, j = 0 the
            // corners are 3, 4, 6, 7 and the triangles (3, 6, 7) and (3, 7, 4). At the poles one
            // triangle of each quad collapses to no area.
            const std::uint32_t a = i * (n + 1) + j, b = a + 1, c = a + (n + 1), d = c + 1;
            m.indices.insert(m.indices.end(), {a, c, d, a, d, b});
        }
    return m;
}

MeshData flipped(MeshData m) {
    // Swapping the last two indices reverses a triangle, (0, 1, 2) becoming (0, 2, 1). The index
    // count must be a multiple of three. The mesh is taken by value, so the caller's copy keeps
    // its facing.
    for (std::size_t i = 0; i < m.indices.size(); i += 3) std::swap(m.indices[i + 1], m.indices[i + 2]);
    for (float& n : m.normals) n = -n;
    return m;
}

Json meshPayload(const MeshData& mesh) {
    // The group's count is in indices, not triangles: a quad gives 6.
    const std::size_t indices = mesh.indices.size();
    return {{"positions", numbers(mesh.positions)}, {"normals", numbers(mesh.normals)},
            {"uv0", numbers(mesh.uv0)},             {"uv1", numbers(mesh.uv1)},
            {"tangents", numbers(mesh.tangents)},   {"indices", mesh.indices},
            {"groups", {{{"start", 0}, {"count", indices}, {"materialSlot", 0}}}}};
}

Json aboutX(float degrees) {
    // A quaternion holds the sine and cosine of half the angle: 90 degrees gives about (0.707, 0,
    // 0, 0.707).
    const float h = degrees * 0.5f * 0.017453292f;
    return {std::sin(h), 0, 0, std::cos(h)};
}

std::vector<unsigned char> checker(int size, int cell, std::array<unsigned char, 4> odd,
                                   std::array<unsigned char, 4> even) {
    std::vector<unsigned char> rgba;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Integer division finds the cell. With cell 4, pixel (5, 2) is in column 1, row 0,
            // sum 1, and takes `odd`; pixel (0, 0) takes `even`.
            const auto& c = ((x / cell + y / cell) % 2) ? odd : even;
            rgba.insert(rgba.end(), c.begin(), c.end());
        }
    return rgba;
}

ScenePackage::ScenePackage() {
    // This node must stay first in the list, because cameraNode() returns nodes[0].
    Json cameraNode = trsNode("camera-node", {0, 0, 8}, {1, 1, 1}, {0, 0, 0, 1});
    // Lists that start empty use Json::array(), since empty braces would not give an empty JSON
    // array.
    scene = {{"schemaVersion", "0.6.0"},
             {"revision", 1},
             {"id", "render-test"},
             {"ambientColor", {0, 0, 0}},
             {"timelineOriginSeconds", 0},
             {"timelineStartSeconds", 0},
             {"timelineEndSeconds", 10},
             {"assets", Json::array()},
             {"nodes", {cameraNode}},
             {"cameras", Json::array({mainCamera()})},
             {"activeCameraId", "main"},
             {"lights", Json::array()},
             {"materials", Json::array()},
             {"clips", Json::array()},
             {"tracks", Json::array()},
             {"importedNodeStates", Json::array()}};
}

// The file, its hash and its length all come from the same `bytes`, so the record agrees with what
// is on disk. Any kind other than "mesh" is recorded as a PNG.
void ScenePackage::addAsset(const std::string& id, const std::string& kind, const std::string& path,
                            const std::string& bytes) {
    writeFile(root() / path, bytes);
    const std::string mediaType = kind == "mesh" ? "application/vnd.vantrel.mesh+json" : "image/png";
    scene["assets"].push_back({{"id", id},
                               {"kind", kind},
                               {"path", path},
                               {"sha256", sha(bytes)},
                               {"byteLength", bytes.size()},
                               {"mediaType", mediaType}});
}

void ScenePackage::addMesh(const std::string& id, const MeshData& mesh) {
    addAsset(id, "mesh", "meshes/" + id + ".json", meshPayload(mesh).dump());
}

void ScenePackage::addImage(const std::string& id, const std::string& bytes) {
    // `bytes` must already be an encoded PNG, such as pngBytes returns; nothing is converted here.
    addAsset(id, "image", "images/" + id + ".png", bytes);
}

void ScenePackage::addMaterial(const Json& m) {
    scene["materials"].push_back(m);
}

Json& ScenePackage::addNode(const std::string& id, const std::string& meshId, const std::string& materialId,
                            glm::vec3 translation, glm::vec3 scale) {
    Json node = trsNode(id, translation, scale, {0, 0, 0, 1});
    node["assetId"] = meshId;
    node["sourceNode"] = "/mesh";
    // The occurrence id is derived from the node's id and the one group that meshPayload writes,
    // so nodes sharing a mesh can each have their own material.
    node["materialOverrides"] = {
        {{"primitiveOccurrenceId", primitiveId(id, "/groups/0")}, {"materialId", materialId}, {"outline", nullptr}}};
    scene["nodes"].push_back(node);
    // The reference points into the nodes array. Adding another node or light can move that
    // array's elements, so finish editing through it first.
    return scene["nodes"].back();
}

Json& ScenePackage::addLight(const std::string& id, const std::string& kind, glm::vec3 translation,
                             const Json& rotation) {
    // The light's node is named after it, "sun" giving "sun-node", so no other node may use that
    // id. This push can also invalidate references from addNode() and cameraNode().
    scene["nodes"].push_back(trsNode(id + "-node", translation, {1, 1, 1}, rotation));
    // Angles are filled in only for a spot and sizes only for a rectangle; for other kinds they
    // are null. The role starts as "fill", and callers wanting a key light change it afterwards.
    scene["lights"].push_back({{"id", id},
                               {"nodeId", id + "-node"},
                               {"kind", kind},
                               {"role", "fill"},
                               {"color", {1, 1, 1}},
                               {"intensity", 1},
                               {"castShadow", true},
                               {"innerAngleDegrees", kind == "spot" ? Json(20) : Json()},
                               {"outerAngleDegrees", kind == "spot" ? Json(30) : Json()},
                               {"width", kind == "rectangle" ? Json(1) : Json()},
                               {"height", kind == "rectangle" ? Json(1) : Json()}});
    return scene["lights"].back();
}

Json& ScenePackage::cameraNode() {
    return scene["nodes"][0];
}

Json& ScenePackage::camera() {
    return scene["cameras"][0];
}

Json material(const std::string& id) {
    Json m = defaultMaterial();
    m["id"] = id;
    return m;
}

Json renderJob(const Json& scene, int width, int height) {
    Json job = validJob(scene);
    job["width"] = width;
    job["height"] = height;
    job["frameCount"] = 1;
    // A reference, so the settings below change the job itself and not a copy.
    auto& q = job["quality"];
    q["spp"] = 1;
    q["integratorVersion"] = "standard-direct-v1";
    q["filter"]["kind"] = "tent";
    q["filter"]["radius"] = 0.5;
    q["maxLayers"] = 8;
    return job;
}

// Nine nodes share one mesh. Centres lie 2.2 apart, leaving 0.2 between unit spheres; i = 5 is
// column 2, row 1, at (2.2, 0). The caller adds the material `materialId` itself.
void addSphereGrid(ScenePackage& p, const std::string& materialId) {
    p.addMesh("sphere", sphere(500));
    for (int i = 0; i < 9; ++i)
        p.addNode("sphere-" + std::to_string(i), "sphere", materialId, {2.2f * (i % 3 - 1), 2.2f * (i / 3 - 1), 0.0f});
    p.addMesh("wall", quad(12, 8, -2.0f));
    p.addNode("wall-node", "wall", materialId);
    p.addLight("sun", "directional", {0, 0, 10});
    // Index 0 is the sun only if the package had no lights before this call.
    p.scene["lights"][0]["role"] = "key";
}

Json sphereGridJob(const Json& scene, const std::string& integrator) {
    Json job = renderJob(scene, 1920, 1080);
    job["quality"]["spp"] = 4;
    job["quality"]["integratorVersion"] = integrator;
    job["quality"]["filter"]["radius"] = 1;
    return job;
}

void addVeiledBall(ScenePackage& package) {
    package.addImage("checker", pngBytes(16, 16, checker(16, 4, {230, 25, 128, 255}, {40, 215, 128, 255})));
    Json ball = material("ball");
    ball["baseMap"] = textureRef("checker");
    ball["outline"] = {{"enabled", true}, {"color", {0.1, 0.1, 0.1}}, {"widthPx", 1.5}};
    ball["specularStrength"] = 0.3;
    package.addMaterial(ball);
    // The veil's node is shifted by 1 in x, so it spans -0.2 to 2.2 at z = 1.5. It therefore
    // covers only part of the ball, which reaches from -1 to 1.
    Json veil = material("veil");
    veil["opacityMode"] = "blend";
    veil["opacity"] = 0.4;
    veil["baseColor"] = {0.2, 0.6, 1.0};
    veil["doubleSided"] = true;
    package.addMaterial(veil);
    package.addMaterial(material("wall"));
    package.addMesh("ball", sphere(24));
    package.addMesh("veil", quad(1.2f, 3.0f, 1.5f));
    package.addMesh("wall", quad(20, 20, -1.5f));
    package.addNode("ball-node", "ball", "ball");
    package.addNode("veil-node", "veil", "veil", {1.0f, 0.0f, 0.0f});
    package.addNode("wall-node", "wall", "wall");
    // The rotation is a unit quaternion, 0.04 + 0.96 = 1, turning about 23 degrees around x so
    // that the local -z axis tips downwards.
    Json& panel = package.addLight("panel", "rectangle", {1, 2, 4}, {-0.2, 0, 0, 0.9797958971132712});
    panel["role"] = "key";
    panel["intensity"] = 30;
    package.scene["ambientColor"] = {0.2, 0.2, 0.2};
}

std::string pngBytes(int width, int height, const std::vector<unsigned char>& rgba) {
    // `rgba` must hold width x height x 4 bytes, row by row, as checker() produces them.
    return *encodePngRgba8(rgba.data(), width, height);
}

FrameRender renderFrame(Engine& engine, const Json& job, int threads, const std::filesystem::path& output,
                        const Control* control, LivePreview* live) {
    const Json& scene = engine.assets().scene();
    validateJob(scene, job);
    engine.build(0.0);
    FrameRender result;
    const int width = job.at("width").get<int>(), height = job.at("height").get<int>();
    // Widening before the multiplication keeps the pixel count from overflowing int.
    result.film.assign(static_cast<std::size_t>(width) * height, Rgba(0.0f));

    Control noStop;
    // Guards the progress list, as events may come from several worker threads. Events of other
    // kinds are dropped.
    std::mutex events;
    EventSink sink = [&](const std::string& kind, const Json& payload) {
        std::lock_guard lock(events);
        if (kind == "progress") result.progress.push_back(payload);
    };
    // The job's cameraId must match a camera in the scene, because the pointer is dereferenced
    // right after the loop.
    const Json* cameraRecord = nullptr;
    for (const auto& c : scene.at("cameras"))
        if (c.at("id") == job.at("cameraId")) cameraRecord = &c;
    const glm::mat4& cameraWorld = engine.evaluated().worldMatrices.at(cameraRecord->at("nodeId").get<std::string>());

    // Caps TBB's parallelism until this function returns. The arena has `threads` slots, one of
    // them reserved for the calling thread.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    tbb::task_arena arena(threads, 1);
    const QualitySettings quality = qualitySettings(job);
    const DisplaySettings display = displaySettings(job);
    const TilePassInputs inputs{.view = engine.view(),
                                .quality = quality,
                                .camera = makeCamera(cameraProjection(*cameraRecord), cameraWorld, width, height),
                                .output = output,
                                .jobId = job.at("jobId").get_ref<const std::string&>(),
                                .display = display,
                                .control = control ? *control : noStop,
                                .emit = sink};
    // Without an output directory there is no live preview to write.
    LivePreview ownWriter;
    // An empty `output` wins over `live`: no writer is used even when one is passed.
    LivePreview* writer = output.empty() ? nullptr : live ? live : &ownWriter;
    PassState state(result.film, width, height, writer);
    renderPasses(inputs, state, arena, outlineSwitch(engine.view(), quality.integrator == Integrator::toon));
    // Only the local writer is settled here, before it goes out of scope; settling `live` is left
    // to the caller.
    if (writer == &ownWriter) ownWriter.settle();
    return result;
}

}  // namespace vr::test

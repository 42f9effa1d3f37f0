/*
 * Times vr::validate against the "Scene" schema on one large generated document. Small builders
 * produce the textures, materials, nodes and assets as JSON, and largeScene() joins them to a
 * parsed skeleton of the top-level fields. Ids are derived from running indices, with modulos that
 * make many nodes share the same models and materials. The scene is built once, before the timed
 * loop, so only validation is measured.
 */
#include "core/json_io.h"
#include "core/schema.h"

#include <benchmark/benchmark.h>

namespace {

using vr::Json;

// It has 64 hex digits, the length of a SHA-256 digest. Assets carry it whole, and node() takes
// the first 32 digits for its occurrence id.
const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

Json textured(const std::string& asset) {
    return {{"assetId", asset}, {"texCoord", 0}, {"wrapU", "repeat"}, {"wrapV", "mirror"},
            {"uvTransform", {{"offset", {0, 0}}, {"scale", {2, 2}}, {"rotationRadians", 0.5}, {"pivot", {0.5, 0.5}}}},
            {"normalYSign", 1}, {"uvAuthority", "parameters"}, {"uvMatrix3", nullptr}, {"flipY", false},
            {"channel", "rgb"}};
}

Json material(int i) {
    // The shared fields are parsed from text and only the id and base map vary. A hundred textures
    // serve all materials, so material 205 uses "texture-5".
    Json material = vr::parse(R"({"family":"softToon","baseColor":[0.8,0.7,0.6],"shadeColor":[0.3,0.2,0.2],
      "normalMap":null,"alphaMap":null,"emissiveMap":null,"gradient":null,
      "ramp":{"stops":[{"position":0,"value":[0.2,0.2,0.2]},{"position":0.5,"value":[0.6,0.6,0.6]},
                       {"position":1,"value":[1,1,1]}]},
      "rampSoftness":0.1,"normalScale":1,"opacityMode":"mask","opacity":1,"alphaCutoff":0.5,"specularStrength":0.3,
      "specularExponent":16,"rimStrength":0.1,"rimExponent":3,"emissiveLinear":[0,0,0],
      "outline":{"enabled":true,"color":[0,0,0],"widthPx":1},"doubleSided":true})");
    material["id"] = "material-" + std::to_string(i);
    material["baseMap"] = textured("texture-" + std::to_string(i % 100));
    return material;
}

// Parents form a tree with eight children per node: nodes 1 to 8 hang under node 0, and node 9
// under node (9 - 1) / 8 = 1. Ten thousand nodes therefore make only six levels.
Json node(int i) {
    // A node states its transform in one of two ways, and the fields of the other are null. Nodes
    // 0, 4, 8 and so on carry a world matrix, the rest translation, rotation and scale, so both
    // forms are validated.
    const bool native = i % 4 != 0;
    return {{"id", "node-" + std::to_string(i)},
            {"parentId", i == 0 ? Json(nullptr) : Json("node-" + std::to_string((i - 1) / 8))},
            {"translation", native ? Json({i * 0.5, 1.0, -2.0}) : Json(nullptr)},
            {"rotation", native ? Json({0, 0, 0, 1}) : Json(nullptr)},
            {"scale", native ? Json({1, 1, 1}) : Json(nullptr)},
            {"visible", true},
            {"castShadow", true},
            {"receiveShadow", i % 2 == 0},
            {"assetId", "model-" + std::to_string(i % 50)},
            {"sourceNode", "/nodes/" + std::to_string(i % 30)},
            {"materialOverrides",
             {{{"primitiveOccurrenceId", "p_" + digest.substr(0, 32)},
               {"materialId", "material-" + std::to_string(i % 1000)},
               {"outline", nullptr}}}},
            {"transformAuthority", native ? "nativeTRS" : "hostWorldMatrix"},
            {"worldMatrix", native ? Json(nullptr) : Json({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 2, 1, 1})}};
}

Json asset(const std::string& id, const std::string& kind, const std::string& path, const std::string& mediaType) {
    return {{"id", id}, {"kind", kind}, {"path", path}, {"sha256", digest}, {"byteLength", 4096},
            {"mediaType", mediaType}};
}

// A large scene: 10,000 nodes, 1,000 textured materials, 150 assets.
Json largeScene() {
    Json scene = vr::parse(R"({"schemaVersion":"0.6.0","revision":12,"id":"large","ambientColor":[0.1,0.1,0.1],
      "timelineOriginSeconds":0,"timelineStartSeconds":0,"timelineEndSeconds":60,"activeCameraId":"main",
      "cameras":[{"id":"main","nodeId":"node-0","projection":"perspective","near":0.1,"far":1000,
                  "fovYDegrees":50,"orthoHeight":null}],
      "lights":[{"id":"key","nodeId":"node-0","kind":"directional","role":"key","color":[1,1,1],"intensity":3,
                 "castShadow":true,"innerAngleDegrees":null,"outerAngleDegrees":null,"width":null,"height":null}],
      "clips":[],"tracks":[],"importedNodeStates":[]})");
    // The sizes of the loops below belong with the modulos in node() and material(): 50 models,
    // 100 textures and 1,000 materials. Making a loop shorter without changing its modulo would
    // leave ids that name nothing.
    scene["assets"] = Json::array();
    for (int i = 0; i < 50; ++i)
        scene["assets"].push_back(asset("model-" + std::to_string(i), "glb", "models/m" + std::to_string(i) + ".glb",
                                        "model/gltf-binary"));
    for (int i = 0; i < 100; ++i)
        scene["assets"].push_back(asset("texture-" + std::to_string(i), "image",
                                        "textures/t" + std::to_string(i) + ".png", "image/png"));
    scene["nodes"] = Json::array();
    for (int i = 0; i < 10000; ++i) scene["nodes"].push_back(node(i));
    scene["materials"] = Json::array();
    for (int i = 0; i < 1000; ++i) scene["materials"].push_back(material(i));
    return scene;
}

void validateLargeScene(benchmark::State& state) {
    const Json scene = largeScene();
    vr::validate("Scene", scene);  // the benchmark measures a scene that conforms
    for (auto _ : state) vr::validate("Scene", scene);
}
BENCHMARK(validateLargeScene)->Unit(benchmark::kMillisecond);

}  // namespace

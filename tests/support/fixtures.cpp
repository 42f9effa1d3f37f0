/*
 * Builds the JSON documents that tests start from: a small scene, a job for it, and a layer
 * request that wraps the job for a host. The documents are chained by hash: validJob hashes the
 * scene it is given, and layerRequest copies that hash and adds the hash of the frame plan. Change
 * a scene before making its job, and a job before making its request, or the later document
 * describes the earlier state. Results are returned by value, so a test can alter its copy freely.
 */
#include "support/fixtures.h"

#include "core/canonical.h"

namespace vr::test {

using Json = nlohmann::json;

// The parent is Json rather than a string so that a root node can pass nullptr. Translation 0,
// scale 1 and rotation 0, 0, 0, 1 leave the node where its parent is; callers overwrite what they
// need.
Json trsNode(const std::string& id, const Json& parentId) {
    return {{"id", id},
            {"parentId", parentId},
            {"translation", {0, 0, 0}},
            {"rotation", {0, 0, 0, 1}},
            {"scale", {1, 1, 1}},
            {"visible", true},
            {"castShadow", true},
            {"receiveShadow", true},
            {"assetId", nullptr},
            {"sourceNode", nullptr},
            {"materialOverrides", Json::array()},
            {"transformAuthority", "nativeTRS"},
            {"worldMatrix", nullptr}};
}

// Its ids are referred to elsewhere: validScene must contain a node called camera-node, and both
// activeCameraId and the job's cameraId say main.
Json mainCamera() {
    return {{"id", "main"},
            {"nodeId", "camera-node"},
            {"projection", "perspective"},
            {"near", 0.1},
            {"far", 100},
            {"fovYDegrees", 45},
            {"orthoHeight", nullptr}};
}

// The uvTransform changes nothing: offset 0, scale 1, rotation 0. With uvAuthority set to
// parameters, uvMatrix3 stays null.
Json textureRef(const std::string& assetId) {
    return {{"assetId", assetId},
            {"texCoord", 0},
            {"wrapU", "repeat"},
            {"wrapV", "repeat"},
            {"uvTransform", {{"offset", {0, 0}}, {"scale", {1, 1}}, {"rotationRadians", 0}, {"pivot", {0, 0}}}},
            {"normalYSign", 1},
            {"uvAuthority", "parameters"},
            {"uvMatrix3", nullptr},
            {"flipY", false},
            {"channel", "rgba"}};
}

Json validScene() {
    Json meshNode = trsNode("body", "root");
    // Must equal the id of the glb entry in the asset list below; renaming one without the other
    // breaks the reference.
    meshNode["assetId"] = "model";
    meshNode["sourceNode"] = "/nodes/0";
    Json cameraNode = trsNode("camera-node", "root");
    // Moves the camera off the origin, where the body node stays.
    cameraNode["translation"] = {0, 1, 5};

    // Only baseMap is set among the maps, and it refers to the skin-texture asset. The ramp runs
    // from black at position 0 to white at position 1.
    Json material = {{"id", "skin"},
                     {"family", "softToon"},
                     {"baseColor", {0.8, 0.6, 0.5}},
                     {"shadeColor", {0.4, 0.3, 0.25}},
                     {"baseMap", textureRef("skin-texture")},
                     {"normalMap", nullptr},
                     {"alphaMap", nullptr},
                     {"emissiveMap", nullptr},
                     {"gradient", nullptr},
                     {"ramp", {{"stops", {{{"position", 0}, {"value", {0, 0, 0}}}, {{"position", 1}, {"value", {1, 1, 1}}}}}}},
                     {"rampSoftness", 0.1},
                     {"normalScale", 1},
                     {"opacityMode", "opaque"},
                     {"opacity", 1},
                     {"alphaCutoff", 0.5},
                     {"specularStrength", 0.2},
                     {"specularExponent", 32},
                     {"rimStrength", 0.1},
                     {"rimExponent", 4},
                     {"emissiveLinear", {0, 0, 0}},
                     {"outline", {{"enabled", true}, {"color", {0, 0, 0}}, {"widthPx", 1.5}}},
                     {"doubleSided", false}};

    // The asset entries agree with short texts: byteLength 5 and 4 are the lengths of "model" and
    // "skin", the strings hashed beside them. Other text at those paths would need both values
    // changed. The nodes form one tree, with body and camera-node under root.
    return {{"schemaVersion", "0.6.0"},
            {"revision", 3},
            {"id", "scene-1"},
            {"ambientColor", {0.1, 0.1, 0.1}},
            {"timelineOriginSeconds", 0},
            {"timelineStartSeconds", 0},
            {"timelineEndSeconds", 10},
            {"assets",
             {{{"id", "model"},
               {"kind", "glb"},
               {"path", "assets/model.glb"},
               {"sha256", sha("model")},
               {"byteLength", 5},
               {"mediaType", "model/gltf-binary"}},
              {{"id", "skin-texture"},
               {"kind", "image"},
               {"path", "assets/skin.png"},
               {"sha256", sha("skin")},
               {"byteLength", 4},
               {"mediaType", "image/png"}}}},
            {"nodes", {trsNode("root", nullptr), meshNode, cameraNode}},
            {"cameras", Json::array({mainCamera()})},
            {"activeCameraId", "main"},
            {"lights",
             {{{"id", "sun"},
               {"nodeId", "root"},
               {"kind", "directional"},
               {"role", "key"},
               {"color", {1, 1, 1}},
               {"intensity", 2},
               {"castShadow", true},
               {"innerAngleDegrees", nullptr},
               {"outerAngleDegrees", nullptr},
               {"width", nullptr},
               {"height", nullptr}}}},
            {"materials", {material}},
            {"clips", Json::array()},
            {"tracks", Json::array()},
            {"importedNodeStates", Json::array()}};
}

// Takes the revision and hash from the scene passed in, so with validScene the job has
// sceneRevision 3. A scene without a revision makes at() throw. Two frames at 24 per second last
// about 0.083 seconds, well within the scene's 0 to 10 second timeline, and 64 by 32 pixels keeps
// a frame small.
Json validJob(const Json& scene) {
    return {{"schemaVersion", "0.6.0"},
            {"jobId", "job-1"},
            {"sceneRevision", scene.at("revision")},
            {"sceneHash", hash(scene)},
            {"cameraId", "main"},
            {"device", "cpu"},
            {"deviceId", nullptr},
            {"threads", 2},
            {"fps", {{"numerator", 24}, {"denominator", 1}}},
            {"startFrame", 0},
            {"frameCount", 2},
            {"width", 64},
            {"height", 32},
            {"quality",
             {{"spp", 4},
              {"lightSamples", 1},
              {"seed", 7},
              {"samplerVersion", "stratified-hash-v2"},
              {"integratorVersion", "toon-direct-v1.2"},
              {"alphaSamplerVersion", "alpha-footprint-v2"},
              {"filter", {{"version", "gather-uniform-v1"}, {"kind", "gaussian"}, {"radius", 1.5}}},
              {"shutter", {{"angle", 0}, {"steps", 1}, {"alignment", "centered"}, {"weighting", "box"}}},
              {"maxLayers", 4},
              {"transmittanceCutoff", 0.01}}},
            {"display", {{"viewVersion", "0.6.0"}, {"exposureEV", 0}, {"toneMap", "none"}}},
            {"output",
             {{"format", "pngSequence"},
              {"background", "transparent"},
              {"backgroundColor", nullptr},
              {"directory", "out"},
              {"bitDepth", 8},
              {"encoderProfile", nullptr}}},
            {"audio", nullptr},
            {"integration", nullptr}};
}

// Ties a layer to its job through childJobId. The framePlanHash is 64 letters a, which matches no
// particular plan; layerRequest replaces it.
Json layerIntegration(const std::string& jobId) {
    return {{"compositionJobId", "composition-1"},
            {"layerId", "layer-1"},
            {"childJobId", jobId},
            {"sourceRevision", 1},
            {"requestGeneration", 0},
            {"scope", "layerFrame"},
            {"temporalOwner", "vantrel"},
            {"pipelineProfile", "scene-linear-composite-v1"},
            {"framePlanHash", std::string(64, 'a')},
            {"hostOutputIndex", nullptr},
            {"hostSourceFrame", nullptr}};
}

Json layerRequest(const Json& job, const Json& plan, const Json& planAsset, const Json& stateSetAsset) {
    // The job id must be present and a string, or at() or get() throws.
    Json integration = layerIntegration(job.at("jobId").get<std::string>());
    // Hashes the plan value itself, while planAsset is passed through unchecked; the caller has to
    // keep the two describing the same plan.
    integration["framePlanHash"] = hash(plan);
    // Size and region come from the job, so a 64 by 32 job gives a region from 0, 0 that covers
    // the whole target. The job is embedded as given: its own integration member is not filled in
    // from the one built here.
    return {{"schemaVersion", "0.6.0"},
            {"requestId", "request-1"},
            {"packageId", std::string(64, 'c')},
            {"packageImportReportHash", std::string(64, 'd')},
            {"integration", integration},
            {"sceneHash", job.at("sceneHash")},
            {"sceneRevision", job.at("sceneRevision")},
            {"sampleTimeSeconds", 0},
            {"outputIndex", 0},
            {"shutterIndex", nullptr},
            {"targetWidth", job.at("width")},
            {"targetHeight", job.at("height")},
            {"roi", {{"x", 0}, {"y", 0}, {"width", job.at("width")}, {"height", job.at("height")}}},
            {"job", job},
            {"hostFramePlanAsset", planAsset},
            {"adapterSnapshotAsset", nullptr},
            {"evaluatedState", nullptr},
            {"evaluatedStateSetAsset", stateSetAsset}};
}

// One number serves as both output index and source frame, so output 3 gives 3 for each. The time
// is not derived from it; the caller supplies a matching one.
Json planSample(int output, int shutter, double time) {
    return {{"outputIndex", output}, {"sourceFrame", output}, {"shutterIndex", shutter}, {"sampleTimeSeconds", time}};
}

Json hostFramePlan(const Json& samples) {
    // The double braces make an object with one member; single braces would make a two-element
    // array.
    return {{"samples", samples}};
}

// Describes bytes without writing them, so a test that needs the file must store the same bytes at
// path. Length and hash come from the one string: "abc" gives byteLength 3. The path doubles as
// the asset id, so two assets need different paths to stay distinct.
Json integrationAsset(const std::string& path, const std::string& bytes) {
    return {{"assetId", path}, {"path", path}, {"byteLength", bytes.size()}, {"sha256", sha(bytes)},
            {"mediaType", "application/octet-stream"}};
}

}  // namespace vr::test

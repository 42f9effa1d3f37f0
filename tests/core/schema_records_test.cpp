/*
 * Checks that complete records conform to their schema definitions and that a small change to one
 * is refused at the right JSON Pointer. Builder functions make the records from JSON text and from
 * each other, so a manifest contains the same job and scene that are tested alone, and each call
 * returns a new value. One test passes the records to validate() as they are; the other applies a
 * JSON Patch first and compares the reported pointer. The patches address members by name and
 * index, so a change to a builder can break rows of the mutation table.
 */
#include "core/error.h"
#include "core/json_io.h"
#include "core/schema.h"

#include <gtest/gtest.h>

#include <optional>

namespace vr {
namespace {

// A record from JSON text in which "@sha" stands for a 64-digit digest.
Json record(std::string text) {
    // Since the digest contains no "@sha", each pass of the loop removes one marker for good. The
    // marker may also stand inside a longer string, as in "prepared_@sha".
    const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    for (std::size_t at; (at = text.find("@sha")) != std::string::npos;) text.replace(at, 4, digest);
    return parse(text);
}

// The nodes show both kinds of transform: root has translation, rotation and scale with a null
// matrix, while rig has nulls there and a matrix of 16 numbers. The ids fit together, with rig
// under root, the camera on rig and the material's map taken from albedo. The order of the
// elements matters to the mutation table, which for instance expects the node with a parent at
// index 1.
Json scene() {
    return record(R"({"schemaVersion":"0.6.0","revision":3,"id":"scene-1","ambientColor":[0.1,0.1,0.12],
      "timelineOriginSeconds":0,"timelineStartSeconds":0,"timelineEndSeconds":4.5,
      "assets":[
        {"id":"robot","kind":"glb","path":"assets/robot.glb","sha256":"@sha","byteLength":1024,
         "mediaType":"model/gltf-binary"},
        {"id":"albedo","kind":"image","path":"textures/albedo.png","sha256":"@sha","byteLength":2048,
         "mediaType":"image/png"}],
      "nodes":[
        {"id":"root","parentId":null,"translation":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1],"visible":true,
         "castShadow":true,"receiveShadow":true,"assetId":"robot","sourceNode":"/nodes/0",
         "materialOverrides":[{"primitiveOccurrenceId":"p_0123456789abcdef0123456789abcdef","materialId":"toon",
                               "outline":null}],
         "transformAuthority":"nativeTRS","worldMatrix":null},
        {"id":"rig","parentId":"root","translation":null,"rotation":null,"scale":null,"visible":true,
         "castShadow":false,"receiveShadow":false,"assetId":null,"sourceNode":null,"materialOverrides":[],
         "transformAuthority":"hostWorldMatrix","worldMatrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,1,5,1]}],
      "cameras":[{"id":"main","nodeId":"rig","projection":"perspective","near":0.1,"far":100,"fovYDegrees":45,
                  "orthoHeight":null}],
      "activeCameraId":"main",
      "lights":[{"id":"sun","nodeId":"root","kind":"rectangle","role":"key","color":[1,0.9,0.8],"intensity":2,
                 "castShadow":true,"innerAngleDegrees":null,"outerAngleDegrees":null,"width":1,"height":0.5}],
      "materials":[{"id":"toon","family":"celToon","baseColor":[0.8,0.2,0.2],"shadeColor":[0.4,0.1,0.1],
        "baseMap":{"assetId":"albedo","texCoord":0,"wrapU":"repeat","wrapV":"clamp",
                   "uvTransform":{"offset":[0,0],"scale":[1,1],"rotationRadians":0,"pivot":[0.5,0.5]},
                   "normalYSign":1,"uvAuthority":"parameters","uvMatrix3":null,"flipY":false,"channel":"rgba"},
        "normalMap":null,"alphaMap":null,"emissiveMap":null,
        "gradient":{"space":"uv","axis":[0,1,0],"start":0,"end":1,
                    "stops":[{"position":0,"color":[0,0,0]},{"position":1,"color":[1,1,1]}]},
        "ramp":{"stops":[{"position":0,"value":[0.2,0.2,0.2]},{"position":1,"value":[1,1,1]}]},
        "rampSoftness":0.05,"normalScale":1,"opacityMode":"opaque","opacity":1,"alphaCutoff":0.5,
        "specularStrength":0.5,"specularExponent":32,"rimStrength":0.2,"rimExponent":4,"emissiveLinear":[0,0,0],
        "outline":{"enabled":true,"color":[0,0,0],"widthPx":1.5},"doubleSided":false,
        "pbr":{"metalness":0,"roughness":0.6,"metalnessMap":null,"roughnessMap":null}}],
      "clips":[{"id":"walk","assetId":"robot","instanceRootId":"root","sourceAnimation":"/animations/0",
                "inSeconds":0,"outSeconds":2,"startSeconds":0,"speed":1,"mode":"loop"}],
      "tracks":[{"id":"spin","targetNodeId":"root","channel":"rotation","interpolation":"linear",
                 "keys":[{"timeSeconds":0,"value":[0,0,0,1]},{"timeSeconds":1,"value":[0,0.7071068,0,0.7071068]}]}],
      "importedNodeStates":[{"nodeOccurrenceId":"n_0123456789abcdef0123456789abcdef",
        "transformAuthority":"hostWorldMatrix","worldMatrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"visible":true,
        "castShadow":true,"receiveShadow":true}]})");
}

// A job without an integration, but with audio and an encoder profile filled in. The seed is 2^32
// - 1, and 24000/1001 is about 23.976 frames per second. The audio asset is not among those of
// scene(), which validate() cannot notice, as it is given one record at a time.
Json job() {
    return record(R"({"schemaVersion":"0.6.0","jobId":"job-1","sceneRevision":3,"sceneHash":"@sha",
      "cameraId":"main","device":"cpu","deviceId":null,"threads":0,"fps":{"numerator":24000,"denominator":1001},
      "startFrame":0,"frameCount":2,"width":64,"height":48,
      "quality":{"spp":4,"lightSamples":1,"seed":4294967295,"samplerVersion":"stratified-hash-v2",
                 "integratorVersion":"toon-direct-v1.2","alphaSamplerVersion":"alpha-footprint-v2",
                 "filter":{"version":"gather-uniform-v1","kind":"tent","radius":1},
                 "shutter":{"angle":180,"steps":2,"alignment":"centered","weighting":"box"},
                 "maxLayers":8,"transmittanceCutoff":0.01},
      "display":{"viewVersion":"0.6.0","exposureEV":0,"toneMap":"reinhard"},
      "output":{"format":"pngSequence","background":"solid","backgroundColor":[0,0,0],"directory":"out",
                "bitDepth":8,"encoderProfile":{"profileId":"h264-sdr-v1","profileVersion":"0.6.0","codec":"h264",
                  "pixelFormat":"yuv420p","hardware":false,"buildHash":"@sha",
                  "settings":[{"key":"preset","value":"slow"}]}},
      "audio":{"assetId":"music","timelineStartSeconds":0,"sampleRate":48000,"channels":2},
      "integration":null})");
}

// One source for the layer job, the request, the frame metadata and the artifact, so their copies
// agree. The source revision 5 and the host frame 12 return in nativeSamplePlan().
Json integration() {
    return record(R"({"compositionJobId":"comp-1","layerId":"layer-1","childJobId":"job-2","sourceRevision":5,
      "requestGeneration":1,"scope":"layerSample","temporalOwner":"vantrel",
      "pipelineProfile":"scene-linear-composite-v1","framePlanHash":"@sha","hostOutputIndex":0,
      "hostSourceFrame":12})");
}

// Turns job() into the child job that integration() describes, so the jobId set here has to stay
// equal to the childJobId there.
Json layerJob() {
    Json layer = job();
    layer["jobId"] = "job-2";
    layer["audio"] = nullptr;
    layer["integration"] = integration();
    // The output is replaced as a whole because its members change together: these 32-bit frames
    // with a transparent background have neither a background colour nor an encoder profile.
    layer["output"] = record(R"({"format":"rgba32fSequence","background":"transparent","backgroundColor":null,
      "directory":"out","bitDepth":32,"encoderProfile":null})");
    return layer;
}

Json request() {
    Json request = record(R"({"schemaVersion":"0.6.0","requestId":"req-1","packageId":"@sha",
      "packageImportReportHash":"@sha","sceneHash":"@sha","sceneRevision":3,"sampleTimeSeconds":0.5,
      "outputIndex":0,"shutterIndex":1,"targetWidth":64,"targetHeight":48,
      "roi":{"x":0,"y":0,"width":64,"height":48},
      "hostFramePlanAsset":{"assetId":"plan","path":"host/plan.json","byteLength":300,"sha256":"@sha",
                            "mediaType":"application/octet-stream"},
      "adapterSnapshotAsset":null,"evaluatedStateSetAsset":null,
      "evaluatedState":{"outputIndex":0,"shutterIndex":1,"sampleTimeSeconds":0.5,"framePlanHash":"@sha"}})");
    // The integration appears twice in a request, here and inside the job, and both copies come
    // from integration(). The output index, shutter index and sample time are likewise repeated in
    // evaluatedState with equal values.
    request["integration"] = integration();
    request["job"] = layerJob();
    request["evaluatedState"]["scene"] = scene();
    return request;
}

Json completedFrame() {
    // The byteLength fits the size and format: 64 x 48 pixels of four 4-byte floats are 3072 * 16
    // = 49152 bytes.
    return record(R"({"outputIndex":0,"sourceFrame":0,"width":64,"height":48,"path":"frame_000000.rgba32f",
      "byteLength":49152,"sha256":"@sha","format":"rgba32f"})");
}

// The argument is null or a full request, the two forms of integrationRequest that the tests
// cover. The jobId is that of job(), whose record is added below.
Json manifest(const Json& integrationRequest) {
    Json manifest = record(R"({"schemaVersion":"0.6.0","jobId":"job-1","generation":2,
      "previousManifestHash":"@sha","checkpointRoot":true,"createdAt":"2026-03-01T09:05:07Z",
      "updatedAt":"2026-03-01T09:05:09Z","normalizedJobHash":"@sha","resourceSetHash":"@sha",
      "framePlanHash":"@sha","engineBuildHash":"@sha","dependencyLockHash":"@sha","resolvedThreads":6,
      "backendBuildHash":"@sha","jobFingerprint":"@sha",
      "buildEnvironment":[{"key":"compiler","value":"AppleClang-16.0.0.16000026"},
                          {"key":"platform","value":"Darwin-arm64"}],
      "algorithms":[{"name":"filter","version":"gather-uniform-v1","implementationHash":"@sha"},
                    {"name":"shading","version":"toon-direct-v1.2","implementationHash":"@sha"}],
      "state":"rendering","reason":null,"recoverable":false,"retryCount":0,"encoderResult":null,
      "integrationRequestHash":null,"importReportHash":"@sha","contentHash":"@sha",
      "importReport":{"schemaVersion":"0.6.0","success":true,
        "idMap":[{"assetSha256":"@sha","sourcePointer":"/nodes/0","instanceRootId":"root",
                  "occurrenceId":"n_0123456789abcdef0123456789abcdef",
                  "nodeOccurrenceId":"n_0123456789abcdef0123456789abcdef","resourceKind":"node"}],
        "warnings":[{"assetSha256":"@sha","code":"PBR_TO_TOON_METALNESS","sourcePointer":"/materials/0",
                     "message":"Metalness is not shaded"}],
        "errors":[],"supportedExtensions":["KHR_materials_unlit","KHR_texture_transform"]}})");
    manifest["job"] = job();
    manifest["sceneSnapshot"] = scene();
    // Has to end up as an array of one record: a mutation reaches it as /completedFrames/0/format.
    manifest["completedFrames"] = {completedFrame()};
    manifest["integrationRequest"] = integrationRequest;
    return manifest;
}

// A braced list of pairs that each begin with a string becomes a JSON object, which also holds for
// the payloads that callers write in braces. An empty payload has to be Json::object(), because
// empty braces would give null.
Json command(const std::string& name, const Json& payload) {
    return {{"schemaVersion", "0.6.0"}, {"requestId", "r-" + name}, {"sessionId", "native_0123456789abcdef01234567"},
            {"command", name}, {"payload", payload}};
}

// The base revision 3 is that of scene(). The token goes through record(), which takes any JSON
// text, here a single string, so that it gets its 64 digits.
Json previewPatch() {
    return {{"schemaVersion", "0.6.0"}, {"baseRevision", 3}, {"resultRevision", 4},
            {"preparedResourceToken", record(R"("prepared_@sha")")}, {"nextScene", scene()}};
}

// The payload shown is just one possibility: a mutation swaps it for an array and the event still
// conforms.
Json event() {
    return record(R"({"schemaVersion":"0.6.0","sessionId":"native_0123456789abcdef01234567","eventId":1,
      "jobId":"job-1","kind":"progress","payload":{"stage":"rendering","completed":1,"total":4}})");
}

Json nativeSamplePlan() {
    return record(R"({"schemaVersion":"0.6.0","sourceRevision":5,"hostFramePlanHash":"@sha","hostOutputIndex":0,
      "hostSourceFrame":12,"shutterIndex":1,"sampleTimeSeconds":0.5,"width":64,"height":48})");
}

// The sizes agree with each other: a row is 64 pixels of 16 bytes, so 1024 bytes, and 48 rows make
// 49152. The rectangle covers the whole image.
Json frameMetadata() {
    Json metadata = record(R"({"schemaVersion":"0.6.0","sessionId":"native_0123456789abcdef01234567",
      "jobId":"job-2","phase":"final","sceneRevision":3,"outputIndex":0,"sourceFrame":12,"timeSeconds":0.5,
      "framePlanHash":"@sha","imageWidth":64,"imageHeight":48,"rect":{"x":0,"y":0,"width":64,"height":48},
      "pixelFormat":"RGBA32F_LE","colorSpace":"linear-sRGB","alphaMode":"premultiplied","origin":"topLeft",
      "rowStrideBytes":1024,"payloadBytes":49152,"bufferId":"frame0","bufferGeneration":1,"sampleCount":8,
      "requestId":"req-1","shutterIndex":1,"viewTransformApplied":false,"nativeFramePlanHash":"@sha"})");
    metadata["integration"] = integration();
    return metadata;
}

// Unlike the frame metadata, this has a null shutterIndex and 8-bit pixels. The two also differ in
// how a bad integration is reported: here a wrong layerId is located at /integration/layerId,
// there a wrong scope only at /integration.
Json resultArtifact() {
    Json artifact = record(R"({"artifactId":"@sha","childJobId":"job-2","requestId":"req-1",
      "mimeType":"image/png","byteLength":900,"sha256":"@sha","width":64,"height":48,"outputIndex":0,
      "sourceFrame":12,"sampleTimeSeconds":0.5,"shutterIndex":null,"pixelFormat":"RGBA8","colorSpace":"sRGB",
      "alphaMode":"straight","viewTransformApplied":true})");
    artifact["integration"] = integration();
    return artifact;
}

// Four corners of a unit square: 12 numbers each for positions and normals, 8 for uv0. The six
// indices form two triangles, 0 1 2 and 2 1 3, and each group takes three of them, starting at 0
// and at 3.
Json geometryPayload() {
    return record(R"({"positions":[0,0,0,1,0,0,0,1,0,1,1,0],"normals":[0,0,1,0,0,1,0,0,1,0,0,1],
      "uv0":[0,0,1,0,0,1,1,1],"uv1":null,"tangents":null,"indices":[0,1,2,2,1,3],
      "groups":[{"start":0,"count":3,"materialSlot":0},{"start":3,"count":3,"materialSlot":1}],
      "motion":{"assetId":"wave","samples":2,"rate":24}})");
}

// A definition that became too strict for one of these records fails here. Alternative forms get
// entries of their own: a job with and without an integration, a manifest with and without a
// request, and commands with different payloads.
TEST(SchemaRecords, ExamplesOfEveryValidatedDefinitionConform) {
    Json withoutMotion = geometryPayload();
    // Removing the key is a different case from setting it to null: motion may be absent, while
    // uv1 and tangents are present as null.
    withoutMotion.erase("motion");
    Json handshake = command("handshake", {{"clientVersion", "0.6.0"}});
    // The builder fills in a session for each command, but this entry covers a handshake that has
    // none yet.
    handshake["sessionId"] = nullptr;
    // The Error entry comes from the Error class and its json() method, so it ties that output to
    // the definition instead of restating it by hand. The Response entry has an error and a null
    // result.
    const std::vector<std::pair<std::string, Json>> examples = {
        {"Scene", scene()},
        {"Job", job()},
        {"Job", layerJob()},
        {"Command", handshake},
        {"Command", command("capabilities", Json::object())},
        {"Command", command("openScene", {{"scene", scene()}})},
        {"Command", command("prepareResources", {{"scene", scene()}})},
        {"Command", command("commitPreview", {{"patch", previewPatch()}})},
        {"Command", command("configureJob", {{"job", job()}})},
        {"Command", command("submitJob", {{"job", job()}})},
        {"Command", command("pause", {{"jobId", "job-1"}})},
        {"Command", command("cancel", {{"jobId", "job-1"}})},
        {"Command", command("resumeJob", {{"jobId", "job-1"}})},
        {"Command", command("frameConsumed", {{"bufferId", "frame0"}, {"bufferGeneration", 1}})},
        {"Command", command("shutdown", Json::object())},
        {"Command", command("renderLayerFrame", {{"request", request()}})},
        {"Command", command("renderLayerSample", {{"request", request()}})},
        {"PreviewPatch", previewPatch()},
        {"Event", event()},
        {"Manifest", manifest(nullptr)},
        {"Manifest", manifest(request())},
        {"CompletedFrame", completedFrame()},
        {"NativeSamplePlan", nativeSamplePlan()},
        {"FrameMetadata", frameMetadata()},
        {"ResultArtifact", resultArtifact()},
        {"GeometryPayload", geometryPayload()},
        {"GeometryPayload", withoutMotion},
        {"Layer3DRequest", request()},
        // Records the program builds without checking them.
        {"Error", Error("SCHEMA_INVALID", "Schema mismatch at /a", "/a").json("job-1")},
        {"Response", record(R"({"schemaVersion":"0.6.0","sessionId":"native_0123456789abcdef01234567",
           "requestId":null,"result":null,"error":{"code":"SCHEMA_INVALID","message":"Duplicate JSON key",
           "sourcePointer":null,"jobId":null,"recoverable":false}})")},
    };
    for (const auto& [name, example] : examples) {
        // value() gives the empty string for records without a command member. For the others it
        // adds the command's name, which tells the many Command entries apart in a failure.
        SCOPED_TRACE(name + " " + example.value("command", ""));
        EXPECT_NO_THROW(validate(name, example));
    }
}

// One change to one record. The example is a function and not a value, so each row builds its
// record afresh and no patch can affect another row. It takes no arguments, so builders with
// parameters need the small wrappers below.
struct Mutation {
    std::string definition;
    Json (*example)();
    const char* patch;                   // JSON Patch applied to the example
    std::optional<std::string> failsAt;  // nullopt: still conforms
};

Json openSceneCommand() {
    return command("openScene", {{"scene", scene()}});
}
Json pauseCommand() {
    return command("pause", {{"jobId", "job-1"}});
}
// The counterpart of the Response among the examples: this one has a result and a null error.
Json response() {
    return record(R"({"schemaVersion":"0.6.0","sessionId":"s","requestId":"r","result":{"released":true},
      "error":null})");
}
Json manifestWithoutRequest() {
    return manifest(nullptr);
}
// Puts a whole request, with its job, below integrationRequest, so that a mutation can reach deep
// into it.
Json manifestWithRequest() {
    return manifest(request());
}

// A missing or unknown member is reported at the object concerned, a bad value at its own place:
// removing /nodes/0/worldMatrix gives /nodes/0, while a rotation of three numbers gives
// /nodes/0/rotation. A pointer can also stop early, because an anyOf reports at its own place and
// not inside its alternatives. A pause command without its jobId is thus reported at the root.
TEST(SchemaRecords, MutationsFailAtThePointerOfTheirPlace) {
    // Rows that still conform mark what the schema leaves open. An empty asset list passes
    // although a node names an asset, so references are not followed; a rotation key may have
    // three numbers, and a glb asset may claim image/png. The pbr member of a material may be
    // missing but not null.
    const std::vector<Mutation> mutations = {
        {"Scene", scene, R"([{"op":"add","path":"/nodes/0/extra","value":1}])", "/nodes/0"},
        {"Scene", scene, R"([{"op":"add","path":"/extra","value":1}])", ""},
        {"Scene", scene, R"([{"op":"remove","path":"/nodes/0/worldMatrix"}])", "/nodes/0"},
        {"Scene", scene, R"([{"op":"replace","path":"/nodes/0/rotation","value":[0,0,1]}])", "/nodes/0/rotation"},
        {"Scene", scene, R"([{"op":"replace","path":"/nodes/1/parentId","value":""}])", "/nodes/1/parentId"},
        {"Scene", scene, R"([{"op":"replace","path":"/materials/0/pbr","value":null}])", "/materials/0/pbr"},
        {"Scene", scene, R"([{"op":"remove","path":"/materials/0/pbr"}])", std::nullopt},
        {"Scene", scene, R"([{"op":"add","path":"/materials/0/baseMap/uvTransform/extra","value":1}])",
         "/materials/0/baseMap"},
        {"Scene", scene, R"([{"op":"replace","path":"/cameras","value":[]}])", "/cameras"},
        {"Scene", scene, R"([{"op":"replace","path":"/assets","value":[]}])", std::nullopt},
        {"Scene", scene, R"([{"op":"replace","path":"/tracks/0/keys/0/value","value":[0,0,0,0,0]}])",
         "/tracks/0/keys/0/value"},
        {"Scene", scene, R"([{"op":"replace","path":"/tracks/0/keys/0/value","value":[1,2,3]}])", std::nullopt},
        {"Scene", scene, R"([{"op":"replace","path":"/assets/0/path","value":"a/../b.glb"}])", "/assets/0/path"},
        {"Scene", scene, R"([{"op":"replace","path":"/assets/0/mediaType","value":"image/png"}])", std::nullopt},
        {"Scene", scene, R"([{"op":"replace","path":"/assets/1/sha256","value":"ABC"}])", "/assets/1/sha256"},
        {"Scene", scene, R"([{"op":"replace","path":"/revision","value":9007199254740992}])", "/revision"},
        {"Scene", scene, R"([{"op":"replace","path":"/lights/0/outerAngleDegrees","value":90}])",
         "/lights/0/outerAngleDegrees"},
        {"Scene", scene, R"([{"op":"replace","path":"/ambientColor/2","value":1.5}])", "/ambientColor/2"},
        {"Job", job, R"([{"op":"replace","path":"/quality/filter/radius","value":0.2}])", "/quality/filter/radius"},
        {"Job", job, R"([{"op":"replace","path":"/quality/shutter/steps","value":2.5}])", "/quality/shutter/steps"},
        {"Job", job, R"([{"op":"replace","path":"/width","value":16385}])", "/width"},
        {"Job", job, R"([{"op":"replace","path":"/fps/denominator","value":0}])", "/fps/denominator"},
        {"Job", job, R"([{"op":"replace","path":"/integration","value":{}}])", "/integration"},
        {"Job", job, R"([{"op":"replace","path":"/output/encoderProfile/settings/0/key","value":""}])",
         "/output/encoderProfile"},
        {"Command", openSceneCommand, R"([{"op":"remove","path":"/payload/scene/nodes/0/visible"}])", ""},
        {"Command", pauseCommand, R"([{"op":"remove","path":"/payload/jobId"}])", ""},
        {"Command", pauseCommand, R"([{"op":"replace","path":"/command","value":"stop"}])", ""},
        {"PreviewPatch", previewPatch, R"([{"op":"remove","path":"/preparedResourceToken"}])", ""},
        {"PreviewPatch", previewPatch, R"([{"op":"replace","path":"/nextScene/nodes/0/visible","value":1}])",
         "/nextScene/nodes/0/visible"},
        {"Event", event, R"([{"op":"replace","path":"/payload","value":[null,{"x":[]}]}])", std::nullopt},
        {"Event", event, R"([{"op":"replace","path":"/kind","value":"completedFrame"}])", "/kind"},
        {"Event", event, R"([{"op":"replace","path":"/eventId","value":-1}])", "/eventId"},
        {"Manifest", manifestWithoutRequest, R"([{"op":"replace","path":"/resolvedThreads","value":0}])",
         "/resolvedThreads"},
        {"Manifest", manifestWithoutRequest, R"([{"op":"replace","path":"/checkpointRoot","value":false}])",
         "/checkpointRoot"},
        {"Manifest", manifestWithoutRequest,
         R"([{"op":"replace","path":"/importReport/idMap/0/resourceKind","value":"mesh"}])", "/importReport"},
        {"Manifest", manifestWithoutRequest, R"([{"op":"replace","path":"/completedFrames/0/format","value":"jpg"}])",
         "/completedFrames/0/format"},
        {"Manifest", manifestWithRequest, R"([{"op":"replace","path":"/integrationRequest/job/width","value":0}])",
         "/integrationRequest"},
        {"CompletedFrame", completedFrame, R"([{"op":"replace","path":"/path","value":"/abs"}])", "/path"},
        {"CompletedFrame", completedFrame, R"([{"op":"replace","path":"/byteLength","value":0}])", "/byteLength"},
        {"NativeSamplePlan", nativeSamplePlan, R"([{"op":"replace","path":"/hostOutputIndex","value":null}])",
         "/hostOutputIndex"},
        {"FrameMetadata", frameMetadata, R"([{"op":"replace","path":"/rect/width","value":0}])", "/rect/width"},
        {"FrameMetadata", frameMetadata, R"([{"op":"replace","path":"/pixelFormat","value":"RGBA8"}])",
         "/pixelFormat"},
        {"FrameMetadata", frameMetadata, R"([{"op":"replace","path":"/integration/scope","value":"x"}])",
         "/integration"},
        {"ResultArtifact", resultArtifact, R"([{"op":"replace","path":"/requestId","value":null}])", "/requestId"},
        {"ResultArtifact", resultArtifact, R"([{"op":"remove","path":"/viewTransformApplied"}])", ""},
        {"ResultArtifact", resultArtifact, R"([{"op":"replace","path":"/integration/layerId","value":7}])",
         "/integration/layerId"},
        {"GeometryPayload", geometryPayload, R"([{"op":"replace","path":"/positions","value":[0,0,0]}])",
         "/positions"},
        {"GeometryPayload", geometryPayload, R"([{"op":"replace","path":"/motion/samples","value":1}])",
         "/motion/samples"},
        {"GeometryPayload", geometryPayload, R"([{"op":"replace","path":"/groups/1/count","value":0}])",
         "/groups/1/count"},
        {"GeometryPayload", geometryPayload, R"([{"op":"replace","path":"/normals","value":[1,"x"]}])", "/normals"},
        {"GeometryPayload", geometryPayload, R"([{"op":"replace","path":"/indices/5","value":-1}])", "/indices/5"},
        {"Response", response, R"([{"op":"replace","path":"/requestId","value":null}])", std::nullopt},
        {"Response", response, R"([{"op":"replace","path":"/requestId","value":5}])", "/requestId"},
    };
    for (const auto& [definition, example, patch, failsAt] : mutations) {
        SCOPED_TRACE(definition + " " + patch);
        // Declared inside the loop, so it starts as nullopt for each row and stays so when
        // validate() accepts the record.
        std::optional<std::string> reported;
        try {
            // patch() returns a changed copy and throws the library's own exception if the path of
            // a replace or remove does not exist. That is not an Error, so a row whose path no
            // longer fits its builder ends the test instead of passing as conforming.
            validate(definition, example().patch(parse(patch)));
        } catch (const Error& e) {
            EXPECT_EQ(e.code, "SCHEMA_INVALID");
            EXPECT_EQ(std::string(e.what()), "Schema mismatch at " + e.sourcePointer);
            reported = e.sourcePointer;
        }
        // Stands after the try block, so a record accepted by mistake is compared too and shows up
        // as nullopt against the expected pointer.
        EXPECT_EQ(reported, failsAt);
    }
}

}  // namespace
}  // namespace vr

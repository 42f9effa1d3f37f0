/*
 * Builds the record that answers the "capabilities" command. It combines fixed values with
 * constants from core/limits.h and the backend hash, and reads no session state, so each call
 * gives the same answer.
 */
#include "core/capabilities.h"

#include "core/build_identity.h"
#include "core/limits.h"

namespace vr {

nlohmann::json capabilities() {
    using Json = nlohmann::json;
    // Reported flags are fixed; they are not derived from what the renderer checks.
    static constexpr const char* featureNames[] = {
        "directional", "point",     "spot",       "softToon",        "celToon",    "unlit",
        "baseMap",     "normalMap", "alphaMap",   "emissiveMap",     "textureUvTransform",
        "textureUvMatrix", "doubleSided", "importedNodeStates", "skin", "morph", "mask",
        "blend",       "rectangle", "contour",    "shutter",         "png",        "mp4",
        "rgba32fSequence", "layerFrame", "layerSample", "hostWorldMatrix",
    };
    Json features = Json::array();
    // Each pushed list of two pairs becomes an object, such as name "png" with supported false.
    for (const char* name : featureNames) features.push_back({{"name", name}, {"supported", false}});

    // Image sides, the control message size and the queue limits use named constants, so a changed
    // constant shows up here too. The plain numbers are maintained by hand: 268435456 bytes are
    // 256 MiB, 1073741824 are 1 GiB, and 86400 seconds are one day.
    return {
        {"schemaVersion", "0.6.0"},
        {"backendName", "vantrel-cpu-embree"},
        {"backendBuildHash", backendBuildHash()},
        {"device", "cpu"},
        {"deviceId", nullptr},
        {"features", features},
        {"maxWidth", maxImageSide},
        {"maxHeight", maxImageSide},
        {"memoryBudgetBytes", filmBudgetBytes},
        {"algorithms", Json::array()},
        {"extensions", Json::array()},
        {"importLimits",
         {{"packageBytes", 268435456},
          {"expandedBytes", 1073741824},
          {"fileCount", 10000},
          {"assetBytes", 268435456},
          {"textureWidth", maxImageSide},
          {"textureHeight", maxImageSide},
          {"controlMessageBytes", controlMessageBytes},
          {"frameQueueBytes", frameQueueBytes}}},
        {"integrationLimits",
         {{"outputDiskBudgetBytes", outputDiskBudgetBytes}, {"resultRetentionSeconds", 86400}, {"maxOutstandingFrames", maxOutstandingFrames}}},
    };
}

}  // namespace vr

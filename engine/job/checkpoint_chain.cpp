/*
 * Turns the job's current state into a manifest, stores it and links the next manifest to it by
 * content hash. Recording a frame changes memory only; the frame reaches the disk with the next
 * save.
 */
#include "engine/job/checkpoint_chain.h"

#include "jobstate/checkpoint_store.h"
#include "jobstate/manifest.h"

namespace vr {

using Json = nlohmann::json;

void CheckpointChain::save(const std::string& state) {
    const Json manifest = checkpoint({.scene = scene,
                                      .job = job,
                                      .request = request,
                                      .importReport = importReport,
                                      .completedFrames = completedFrames,
                                      .generation = generation,
                                      .previousManifestHash = previousHash,
                                      .resolvedThreads = threads,
                                      .state = state,
                                      .createdAt = createdAt});
    // Read before the write, so a manifest without a hash throws while nothing is stored yet.
    std::string contentHash = manifest.at("contentHash").get<std::string>();
    writeCheckpoint(output, manifest);
    previousHash = std::move(contentHash);
    ++generation;
}

void CheckpointChain::record(const Json& floatRecord) {
    Json kept = Json::array();
    for (Json& frame : completedFrames)
        if (frame.at("outputIndex") != floatRecord.at("outputIndex")) kept.push_back(std::move(frame));
    // The new record goes last: replacing frame 1 in the order 0, 1, 2 leaves 0, 2, 1.
    kept.push_back(floatRecord);
    completedFrames = std::move(kept);
}

}  // namespace vr

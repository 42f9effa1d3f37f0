/*
 * Both methods pass the engine's report and its index to the recorders together, so that the two
 * are updated as a pair.
 */
#include "engine/engine.h"

namespace vr {

void Engine::issue(const std::string& kind, const std::string& code, const std::string& sourcePointer,
                   const std::string& assetSha256, const std::string& message) {
    recordIssue(importReport, reportIndex, kind, code, sourcePointer, assetSha256, message);
}

void Engine::appendMapping(const Mapping& mapping) {
    recordMapping(importReport, reportIndex, mapping);
}

}  // namespace vr

/*
 * Picks a thread count: a nonzero job setting is only capped, while 0 on 16 hardware threads gives
 * 14.
 */
#include "engine/job/render_threads.h"

#include <algorithm>

namespace vr {

int resolveThreads(int jobThreads, unsigned hardwareThreads) {
    if (jobThreads != 0) return std::min(jobThreads, maxRenderThreads);
    if (hardwareThreads < 4) return 1;
    return static_cast<int>(std::min<unsigned>(hardwareThreads - 2, maxRenderThreads));
}

}  // namespace vr

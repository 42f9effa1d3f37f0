#include "texcodec/etc1s_rdo.h"

#include <algorithm>

#include "texcodec/etc1s_block.h"
#include "texcodec/etc1s_fit.h"
#include "texcodec/etc1s_history.h"

namespace vr::texcodec {

void reuseCheapCodes(const std::vector<BlockTexels>& blocks, const ReuseLimits& limits, SliceCodebooks& slice) {
    Etc1sSliceIndices& s = slice.indices;
    // The slice writer's history, followed closely enough to know which
    // selector entries are cheap here.
    SelectorHistory history(kSelectorHistorySize);
    double meanError = 0;
    for (size_t i = 0; i < blocks.size(); ++i)
        meanError += blockError(blocks[i], slice.endpoints[s.endpoints[i]], slice.selectors[s.selectors[i]]);
    const double slack = limits.slackShare * meanError / double(std::max<size_t>(1, blocks.size()));
    for (uint32_t by = 0; by < s.blocksY; ++by)
        for (uint32_t bx = 0; bx < s.blocksX; ++bx) {
            const size_t i = size_t(by) * s.blocksX + bx;
            const BlockTexels& block = blocks[i];
            uint32_t& endpoint = s.endpoints[i];
            uint32_t& selector = s.selectors[i];
            const uint32_t own = blockError(block, slice.endpoints[endpoint], slice.selectors[selector]);

            size_t neighbours[3];
            int count = 0;
            if (bx > 0) neighbours[count++] = i - 1;
            if (by > 0) neighbours[count++] = i - s.blocksX;
            if (bx > 0 && by > 0) neighbours[count++] = i - s.blocksX - 1;
            const double endpointLimit = double(own) * limits.endpointScale + slack;
            uint32_t bestError = UINT32_MAX, bestEndpoint = endpoint;
            for (int n = 0; n < count; ++n) {
                const uint32_t e = s.endpoints[neighbours[n]];
                const uint32_t error = blockError(block, slice.endpoints[e], slice.selectors[selector]);
                if (error <= endpointLimit && error < bestError) bestError = error, bestEndpoint = e;
            }
            endpoint = bestEndpoint;

            // The previous block's selectors continue a run; a history entry
            // costs a short index.
            const double selectorLimit = double(own) * limits.selectorScale + slack;
            if (i > 0 && s.selectors[i - 1] != selector &&
                blockError(block, slice.endpoints[endpoint], slice.selectors[s.selectors[i - 1]]) <= selectorLimit) {
                selector = s.selectors[i - 1];
            } else if (i == 0 || s.selectors[i - 1] != selector) {
                uint32_t errors[16][4];
                texelErrors(block, slice.endpoints[endpoint], errors);
                uint32_t best = UINT32_MAX;
                for (uint32_t h = 0; h < history.size(); ++h) {
                    const uint32_t error = selectorsError(errors, slice.selectors[history[h]], best);
                    if (error <= selectorLimit && error < best) best = error, selector = history[h];
                }
            }
            uint32_t h = 0;
            while (h < history.size() && history[h] != selector) ++h;
            if (h < history.size()) history.use(h);
            else history.add(selector);
        }
}

}  // namespace vr::texcodec

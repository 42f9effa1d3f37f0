#include "texcodec/etc1s_rdo.h"

#include <algorithm>

#include "texcodec/etc1s_block.h"
#include "texcodec/etc1s_fit.h"
#include "texcodec/etc1s_history.h"
#include "texcodec/etc1s_order.h"
#include "texcodec/etc1s_rate.h"

namespace vr::texcodec {
namespace {

// One pass in stream order: each block takes the least error + `lambda` x
// bits among its own codes `own` and the cheaper ones. A block's choice is
// the neighbour, the previous endpoint and the history that later blocks
// see, as in the stream.
void choosePass(const std::vector<BlockTexels>& blocks, const Etc1sSliceIndices& own, const SliceRates& rates,
                float lambda, SliceCodebooks& slice) {
    Etc1sSliceIndices& s = slice.indices;
    const uint32_t endpointCount = uint32_t(slice.endpoints.size()), selectorCount = uint32_t(slice.selectors.size());
    // The slice writer's history, followed closely enough to know which
    // selector entries are cheap here.
    SelectorHistory history(kSelectorHistorySize);
    uint32_t previousEndpoint = 0;
    bool previousTookFront = false;
    for (uint32_t by = 0; by < s.blocksY; ++by)
        for (uint32_t bx = 0; bx < s.blocksX; ++bx) {
            const size_t i = size_t(by) * s.blocksX + bx;
            // Endpoint candidates with their rates: the neighbours'
            // (predictions), then the block's own as whatever codes it.
            uint32_t endpoints[4];
            float endpointBits[4];
            int count = 0;
            auto predictionOf = [&](uint32_t e) {
                if (bx > 0 && e == s.endpoints[i - 1]) return 0;
                if (by > 0 && e == s.endpoints[i - s.blocksX]) return 1;
                if (bx > 0 && by > 0 && e == s.endpoints[i - s.blocksX - 1]) return 2;
                return 3;
            };
            auto offer = [&](uint32_t e) {
                if (std::find(endpoints, endpoints + count, e) != endpoints + count) return;
                const int p = predictionOf(e);
                endpoints[count] = e;
                const uint32_t delta = (e + endpointCount - previousEndpoint) % endpointCount;
                endpointBits[count++] = rates.prediction[p] + (p == 3 ? rates.delta[delta] : 0.0f);
            };
            if (bx > 0) offer(s.endpoints[i - 1]);
            if (by > 0) offer(s.endpoints[i - s.blocksX]);
            if (bx > 0 && by > 0) offer(s.endpoints[i - s.blocksX - 1]);
            offer(own.endpoints[i]);

            // Selector rates: a history position, or the own entry's index.
            auto selectorBits = [&](uint32_t h) {
                return h == 0 && previousTookFront ? rates.runContinued : rates.selector[selectorCount + h];
            };
            const uint32_t ownSelector = own.selectors[i];
            uint32_t ownAt = 0;
            while (ownAt < history.size() && history[ownAt] != ownSelector) ++ownAt;
            const float ownSelectorBits = ownAt < history.size() ? selectorBits(ownAt) : rates.selector[ownSelector];

            float best = 3.4e38f;
            uint32_t bestEndpoint = own.endpoints[i], bestSelector = ownSelector;
            for (int k = 0; k < count; ++k) {
                if (lambda * endpointBits[k] >= best) continue;
                uint32_t errors[16][4];
                texelErrors(blocks[i], slice.endpoints[endpoints[k]], errors);
                // No selectors do better than each texel's nearest colour.
                uint32_t ideal = 0;
                for (int t = 0; t < 16; ++t) ideal += *std::min_element(errors[t], errors[t] + 4);
                if (float(ideal) + lambda * endpointBits[k] >= best) continue;
                auto consider = [&](uint32_t selector, float bits) {
                    const float rate = lambda * (endpointBits[k] + bits);
                    if (rate >= best) return;
                    const uint32_t bound = uint32_t(std::min(best - rate, 4.0e9f)) + 1;
                    const uint32_t error = selectorsError(errors, slice.selectors[selector], bound);
                    if (float(error) + rate < best)
                        best = float(error) + rate, bestEndpoint = endpoints[k], bestSelector = selector;
                };
                consider(ownSelector, ownSelectorBits);
                for (uint32_t h = 0; h < history.size(); ++h) consider(history[h], selectorBits(h));
            }
            s.endpoints[i] = bestEndpoint;
            s.selectors[i] = bestSelector;
            previousEndpoint = bestEndpoint;

            uint32_t h = 0;
            while (h < history.size() && history[h] != bestSelector) ++h;
            previousTookFront = h == 0;
            if (h < history.size()) history.use(h);
            else history.add(bestSelector);
        }
}

}  // namespace

void reuseCheapCodes(const std::vector<BlockTexels>& blocks, float weight, SliceCodebooks& slice) {
    double meanError = 0;
    for (size_t i = 0; i < blocks.size(); ++i)
        meanError += blockError(blocks[i], slice.endpoints[slice.indices.endpoints[i]],
                                slice.selectors[slice.indices.selectors[i]]);
    meanError /= double(std::max<size_t>(1, blocks.size()));
    // A floor, so that ties in slices of almost no error go the cheaper way.
    constexpr double kLeastLambda = 1.0;
    const float lambda = float(std::max(kLeastLambda, weight * meanError));

    // Numbered by first use, as they will be written, so that the deltas
    // are measured as they will be coded.
    numberByFirstUse(slice.endpoints, slice.indices.endpoints);
    // A first pass on the error alone: blocks take their neighbours' or
    // recent codes where those fit them better than their own, so that
    // every weight starts from the same codes (and a higher quality level
    // keeps what a lower one finds this way).
    const Etc1sSliceIndices refined = slice.indices;
    choosePass(blocks, refined, SliceRates(slice.endpoints.size(), slice.selectors.size()), 0.0f, slice);
    numberByFirstUse(slice.endpoints, slice.indices.endpoints);
    const Etc1sSliceIndices own = slice.indices;
    constexpr int kPasses = 2;
    for (int pass = 0; pass < kPasses; ++pass) {
        const SliceRates rates =
            estimateRates(slice.indices, uint32_t(slice.endpoints.size()), uint32_t(slice.selectors.size()));
        choosePass(blocks, own, rates, lambda, slice);
    }
}

}  // namespace vr::texcodec

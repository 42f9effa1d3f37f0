// The slice stream of ETC1S/BasisLZ as tokens, before entropy coding.
#include "texcodec/etc1s_tokens.h"

#include "texcodec/etc1s_history.h"

namespace vr::texcodec {

std::vector<uint8_t> endpointPredictions(const Etc1sSliceIndices& s) {
    // Starts as 3, which the slice's first block keeps because it has no neighbours, as does any
    // block that matches none of its three.
    std::vector<uint8_t> preds(s.endpoints.size(), 3);
    for (uint32_t by = 0; by < s.blocksY; ++by)
        for (uint32_t bx = 0; bx < s.blocksX; ++bx) {
            const size_t i = size_t(by) * s.blocksX + bx;
            const uint32_t e = s.endpoints[i];
            // Left wins over above, and above over above-left, when several match. Without the bx
            // test, i - 1 in column 0 would be the last block of the row above.
            if (bx > 0 && e == s.endpoints[i - 1]) preds[i] = 0;
            else if (by > 0 && e == s.endpoints[i - s.blocksX]) preds[i] = 1;
            else if (bx > 0 && by > 0 && e == s.endpoints[i - s.blocksX - 1]) preds[i] = 2;
        }
    return preds;
}

std::vector<Token> sliceTokens(const Etc1sSliceIndices& s, const std::vector<uint8_t>& preds, uint32_t endpointCount,
                               uint32_t selectorCount) {
    const uint32_t bx = s.blocksX, by = s.blocksY;
    // The prediction symbols of the 2x2 groups, in the order they are read.
    std::vector<uint32_t> groups;
    for (uint32_t y = 0; y < by; y += 2)
        for (uint32_t x = 0; x < bx; x += 2) {
            uint32_t symbol = 0;
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t gx = x + (k & 1), gy = y + (k >> 1);
                // Block k of the group fills bits 2k and 2k+1, so predictions 3, 0, 1, 0 give 3 +
                // (1 << 4) = 19. Positions past an odd edge leave their bits 0.
                if (gx < bx && gy < by) symbol |= uint32_t(preds[size_t(gy) * bx + gx]) << (2 * k);
            }
            groups.push_back(symbol);
        }

    std::vector<Token> tokens;
    SelectorHistory history(kSelectorHistorySize);
    uint32_t group = 0, groupRun = 0, prevSymbol = 0, selectorRun = 0, prevEndpoint = 0;
    const size_t blocks = s.endpoints.size();
    for (uint32_t y = 0; y < by; ++y)
        for (uint32_t x = 0; x < bx; ++x) {
            const size_t i = size_t(y) * bx + x;
            // A group's symbol is due at its top-left block, so groups are consumed in the order
            // they were built and odd rows emit none.
            if (!(y & 1) && !(x & 1)) {
                if (groupRun) {
                    --groupRun;
                } else {
                    // prevSymbol starts at 0, so a slice may open with a repeat. The run includes
                    // the current group, hence groupRun = run - 1 below.
                    uint32_t run = 0;
                    while (group + run < groups.size() && groups[group + run] == prevSymbol) ++run;
                    if (run >= kEndpointPredMinRepeat) {
                        tokens.push_back({TokenKind::PredSymbol, kEndpointPredRepeatSymbol});
                        tokens.push_back({TokenKind::PredRun, run - kEndpointPredMinRepeat});
                        groupRun = run - 1;
                    } else {
                        tokens.push_back({TokenKind::PredSymbol, prevSymbol = groups[group]});
                    }
                }
                ++group;
            }
            const uint32_t endpoint = s.endpoints[i];
            // Adding endpointCount first keeps the unsigned difference from wrapping: with 10
            // endpoints, going from 8 to 2 gives (2 + 10 - 8) % 10 = 4. prevEndpoint also follows
            // predicted blocks, so the delta is from the previous block in raster order.
            if (preds[i] == 3)
                tokens.push_back({TokenKind::EndpointDelta, (endpoint + endpointCount - prevEndpoint) % endpointCount});
            prevEndpoint = endpoint;

            // Blocks inside a selector run emit no selector token, but their prediction and delta
            // are already out by now.
            if (selectorRun) {
                --selectorRun;
                continue;
            }
            const uint32_t selector = s.selectors[i];
            uint32_t h = 0;
            while (h < history.size() && history[h] != selector) ++h;
            // Only the front entry can start a run. Blocks are counted in raster order, so a run
            // may cross row ends.
            if (h == 0) {
                size_t run = 1;
                while (i + run < blocks && s.selectors[i + run] == selector) ++run;
                if (run >= kSelectorMinRun) {
                    const uint32_t count = uint32_t(run) - kSelectorMinRun;
                    tokens.push_back({TokenKind::SelectorSymbol, selectorCount + kSelectorHistorySize});
                    // The last run symbol is an escape that carries the full count in `extra`;
                    // smaller counts are the symbol itself.
                    if (count >= kSelectorRunSymbols - 1)
                        tokens.push_back({TokenKind::SelectorRun, kSelectorRunSymbols - 1, count});
                    else
                        tokens.push_back({TokenKind::SelectorRun, count});
                    // This equals run - 1, as the current block is covered already. The history
                    // stays as it is, since the front entry remains in front.
                    selectorRun = count + kSelectorMinRun - 1;
                    continue;
                }
            }
            // History references are numbered after the selectorCount plain indices, and the run
            // symbol after those. A reader must repeat the same history updates to resolve later
            // references.
            if (h < history.size()) {
                tokens.push_back({TokenKind::SelectorSymbol, selectorCount + h});
                history.use(h);
            } else {
                tokens.push_back({TokenKind::SelectorSymbol, selector});
                history.add(selector);
            }
        }
    return tokens;
}

}  // namespace vr::texcodec

// Rate estimates for the ETC1S slice stream, from its tokens.
#include "texcodec/etc1s_rate.h"

#include <algorithm>
#include <cmath>

#include "texcodec/etc1s_block.h"
#include "texcodec/etc1s_tokens.h"

namespace vr::texcodec {
namespace {

// Bits of symbols seen `counts` times, at least `least` (one for a Huffman
// code), and a little more than the rarest for symbols not seen, which
// would need a code of their own.
std::vector<float> symbolBits(const std::vector<uint32_t>& counts, double least = 1.0) {
    double total = 0;
    for (uint32_t c : counts) total += c;
    std::vector<float> bits(counts.size());
    const double unseen = std::log2(std::max(2.0, total)) + 1.0;
    for (size_t s = 0; s < counts.size(); ++s)
        bits[s] = float(counts[s] ? std::max(least, std::log2(total / counts[s])) : unseen);
    return bits;
}

// Bits of a value in chunks of `chunkBits`, as BitWriter::putVlc writes it.
int vlcBits(uint32_t value, int chunkBits) {
    int bits = chunkBits;
    for (value >>= chunkBits - 1; value; value >>= chunkBits - 1) bits += chunkBits;
    return bits;
}

}  // namespace

SliceRates estimateRates(const Etc1sSliceIndices& slice, uint32_t endpointCount, uint32_t selectorCount) {
    const std::vector<uint8_t> preds = endpointPredictions(slice);
    const std::vector<Token> tokens = sliceTokens(slice, preds, endpointCount, selectorCount);
    std::vector<uint32_t> predCounts(kEndpointPredSymbols, 0), deltaCounts(endpointCount, 0),
        selectorCounts(selectorCount + kSelectorHistorySize + 1, 0), runCounts(kSelectorRunSymbols, 0);
    for (const Token& t : tokens) {
        if (t.kind == TokenKind::PredSymbol) ++predCounts[t.value];
        if (t.kind == TokenKind::EndpointDelta) ++deltaCounts[t.value];
        if (t.kind == TokenKind::SelectorSymbol) ++selectorCounts[t.value];
        if (t.kind == TokenKind::SelectorRun) ++runCounts[t.value];
    }
    const std::vector<float> predBits = symbolBits(predCounts), runBits = symbolBits(runCounts);
    SliceRates rates;
    rates.delta = symbolBits(deltaCounts);
    rates.selector = symbolBits(selectorCounts);

    // The groups' bits shared out over their blocks in proportion to each
    // prediction's own information.
    double groupBits = 0, runBlocks = 0, runTotal = 0;
    for (const Token& t : tokens) {
        if (t.kind == TokenKind::PredSymbol) groupBits += predBits[t.value];
        if (t.kind == TokenKind::PredRun) groupBits += vlcBits(t.value, 5);
        if (t.kind == TokenKind::SelectorRun) {
            const uint32_t count = t.value == kSelectorRunSymbols - 1 ? t.extra : t.value;
            runBlocks += count + kSelectorMinRun;
            runTotal += rates.selector[selectorCount + kSelectorHistorySize] + runBits[t.value] +
                        (t.value == kSelectorRunSymbols - 1 ? vlcBits(t.extra, 8) : 0);
        }
    }
    uint32_t predictionCounts[4] = {};
    for (uint8_t p : preds) ++predictionCounts[p];
    const std::vector<float> marginal =
        symbolBits(std::vector<uint32_t>(predictionCounts, predictionCounts + 4), 0.0);
    double marginalTotal = 0;
    for (uint8_t p : preds) marginalTotal += marginal[p];
    const double share = marginalTotal > 0 ? groupBits / marginalTotal : 1.0;
    for (int p = 0; p < 4; ++p) rates.prediction[p] = float(marginal[p] * share);

    rates.runContinued = runBlocks > 0 ? float(runTotal / runBlocks) : rates.selector[selectorCount];
    return rates;
}

}  // namespace vr::texcodec

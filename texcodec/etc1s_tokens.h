#pragma once

#include <cstdint>
#include <vector>

#include "texcodec/etc1s_write.h"

namespace vr::texcodec {

// One coded item of a slice stream, in stream order.
enum class TokenKind : uint8_t { PredSymbol, PredRun, EndpointDelta, SelectorSymbol, SelectorRun };
struct Token {
    TokenKind kind;
    uint32_t value;
    uint32_t extra = 0;  // the long-run count of a selector run
};

// Endpoint prediction of each block: 0 left, 1 above, 2 above-left, 3 a
// delta from the previous block's index.
std::vector<uint8_t> endpointPredictions(const Etc1sSliceIndices& slice);

// A slice's codes as the stream codes them: prediction symbols of 2x2 groups
// (with repeats), endpoint deltas, selector indices, history references and
// runs of the history's front entry. `predictions` are the slice's
// endpointPredictions.
std::vector<Token> sliceTokens(const Etc1sSliceIndices& slice, const std::vector<uint8_t>& predictions,
                               uint32_t endpointCount, uint32_t selectorCount);

}  // namespace vr::texcodec

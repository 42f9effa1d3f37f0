// ETC1S/BasisLZ writing: codebooks with DPCM and Huffman coding, and slices
// with endpoint predictions, the selector history and runs.
#include "texcodec/etc1s_write.h"

#include <algorithm>

#include "texcodec/etc1s_bits.h"
#include "texcodec/etc1s_huffman.h"
#include "texcodec/etc1s_tokens.h"

namespace vr::texcodec {
namespace {

// Picks the Huffman table from the channel's previous value, which a reader already knows: 9 gives
// 0, 10 and 21 give 1, 22 gives 2.
int colorModel(int previous) { return previous <= 9 ? 0 : previous <= 21 ? 1 : 2; }

}  // namespace

// Gathers all the values before writing any, because the Huffman tables depend on their counts and
// come first in the output.
std::vector<uint8_t> writeEndpointCodebook(std::span<const Etc1sEndpoint> endpoints) {
    const bool grey = std::all_of(endpoints.begin(), endpoints.end(),
                                  [](const Etc1sEndpoint& e) { return e.r == e.g && e.g == e.b; });
    // Grey codebooks store one channel per entry; the flag written after the tables tells a reader
    // which layout follows.
    const int channels = grey ? 1 : 3;
    // (model, delta) per coded value, in stream order; model 3 is the intensity.
    std::vector<std::pair<uint8_t, uint8_t>> values;
    int prevInten = 0, prev[3] = {16, 16, 16};
    for (const Etc1sEndpoint& e : endpoints) {
        // Deltas wrap modulo 8: from 6 to 1 is -5 & 7 = 3, and (6 + 3) & 7 leads back to 1.
        values.push_back({3, uint8_t((e.inten - prevInten) & 7)});
        prevInten = e.inten;
        const int color[3] = {e.r, e.g, e.b};
        for (int c = 0; c < channels; ++c) {
            // Wraps modulo 32 in the same way, so 30 to 2 is coded as 4. The model must be chosen
            // before prev[c] is updated, since a reader has only the old value at that point.
            values.push_back({uint8_t(colorModel(prev[c])), uint8_t((color[c] - prev[c]) & 31)});
            prev[c] = color[c];
        }
    }
    std::vector<uint32_t> frequencies[4] = {std::vector<uint32_t>(32), std::vector<uint32_t>(32),
                                            std::vector<uint32_t>(32), std::vector<uint32_t>(8)};
    for (auto [model, delta] : values) ++frequencies[model][delta];
    HuffmanCode codes[4];
    BitWriter bits;
    // All four tables are written in model order, even one whose model coded no values.
    for (int m = 0; m < 4; ++m) {
        codes[m] = buildHuffmanCode(frequencies[m]);
        writeHuffmanTable(bits, codes[m]);
    }
    bits.put(grey, 1);
    for (auto [model, delta] : values) codes[model].put(bits, delta);
    return bits.finish();
}

// Needs at least one entry, because the first is read unconditionally.
std::vector<uint8_t> writeSelectorCodebook(std::span<const Etc1sSelectors> selectors) {
    // Each entry after the first as the XOR of its rows with the previous entry's.
    std::vector<uint32_t> frequencies(256, 0);
    // Each entry gives four symbols, lowest byte first: 0x12345670 followed by 0x12345678 gives 8,
    // 0, 0, 0. The writing loop below must form the same symbols, or it would ask for codes that
    // were never counted.
    for (size_t i = 1; i < selectors.size(); ++i)
        for (int row = 0; row < 4; ++row) ++frequencies[((selectors[i] ^ selectors[i - 1]) >> (8 * row)) & 0xff];
    const HuffmanCode code = buildHuffmanCode(frequencies);
    BitWriter bits;
    bits.put(0, 2);
    bits.put(0, 1);  // compressed
    writeHuffmanTable(bits, code);
    // The first entry has no predecessor to XOR with, so it goes out as raw bits.
    bits.put(selectors[0], 32);
    for (size_t i = 1; i < selectors.size(); ++i)
        for (int row = 0; row < 4; ++row) code.put(bits, ((selectors[i] ^ selectors[i - 1]) >> (8 * row)) & 0xff);
    return bits.finish();
}

void writeSlices(std::span<const Etc1sSliceIndices> slices, uint32_t endpointCount, uint32_t selectorCount,
                 std::vector<uint8_t>& tables, std::vector<std::vector<uint8_t>>& sliceBytes) {
    // Every slice is tokenised before any is written, because the tables are shared and need the
    // counts of all slices.
    std::vector<std::vector<Token>> tokens;
    for (const Etc1sSliceIndices& s : slices)
        tokens.push_back(sliceTokens(s, endpointPredictions(s), endpointCount, selectorCount));
    // The selector alphabet holds the codebook entries, then the history positions, then one run
    // symbol, hence the + 1.
    std::vector<uint32_t> predFrequencies(kEndpointPredSymbols, 0), deltaFrequencies(endpointCount, 0),
        selectorFrequencies(selectorCount + kSelectorHistorySize + 1, 0), runFrequencies(kSelectorRunSymbols, 0);
    // PredRun is not counted, as it is written as a variable-length number without a Huffman
    // table.
    for (const std::vector<Token>& list : tokens)
        for (const Token& t : list) {
            if (t.kind == TokenKind::PredSymbol) ++predFrequencies[t.value];
            if (t.kind == TokenKind::EndpointDelta) ++deltaFrequencies[t.value];
            if (t.kind == TokenKind::SelectorSymbol) ++selectorFrequencies[t.value];
            if (t.kind == TokenKind::SelectorRun) ++runFrequencies[t.value];
        }
    const HuffmanCode pred = buildHuffmanCode(predFrequencies), delta = buildHuffmanCode(deltaFrequencies),
                      selector = buildHuffmanCode(selectorFrequencies), run = buildHuffmanCode(runFrequencies);
    BitWriter tableBits;
    // The table order is part of the format; a reader has to load them in the same sequence.
    for (const HuffmanCode* code : {&pred, &delta, &selector, &run}) writeHuffmanTable(tableBits, *code);
    tableBits.put(kSelectorHistorySize, 13);
    tables = tableBits.finish();

    sliceBytes.clear();
    for (const std::vector<Token>& list : tokens) {
        BitWriter bits;
        for (const Token& t : list) {
            switch (t.kind) {
                case TokenKind::PredSymbol: pred.put(bits, t.value); break;
                case TokenKind::PredRun: bits.putVlc(t.value, 5); break;
                case TokenKind::EndpointDelta: delta.put(bits, t.value); break;
                case TokenKind::SelectorSymbol: selector.put(bits, t.value); break;
                case TokenKind::SelectorRun:
                    run.put(bits, t.value);
                    // The long count follows only the escape symbol, matching the tokens
                    // sliceTokens makes.
                    if (t.value == kSelectorRunSymbols - 1) bits.putVlc(t.extra, 8);
                    break;
            }
        }
        // Each slice has its own writer and is finished separately, so sliceBytes[i] belongs to
        // slices[i].
        sliceBytes.push_back(bits.finish());
    }
}

}  // namespace vr::texcodec

// ETC1S/BasisLZ reading: the global data (codebooks and tables) and the
// slices of the first image of level 0.
#include <algorithm>
#include <cstring>

#include "texcodec/byte_io.h"
#include "texcodec/etc1s_bits.h"
#include "texcodec/etc1s_block.h"
#include "texcodec/etc1s_codec.h"
#include "texcodec/etc1s_history.h"
#include "texcodec/etc1s_huffman.h"
#include "texcodec/texcodec.h"

namespace vr::texcodec {
namespace {

constexpr uint32_t kIsPFrame = 0x02;
// The header is two 16-bit counts and four 32-bit lengths; an image descriptor is five 32-bit
// words: flags, then offset and length of the RGB slice and of the alpha slice.
constexpr size_t kHeaderBytes = 20, kImageDescBytes = 20;

// Read once from the global data and used for both slices. The historySize also fixes where the
// run symbol lies in the selector alphabet.
struct SliceTables {
    HuffmanDecoder endpointPred, endpointDelta, selector, selectorRun;
    uint32_t historySize = 0;
};

// Each endpoint is coded as differences from the one before, so one bad symbol would spoil all
// later entries; decoding stops at the first.
int readEndpoints(std::span<const uint8_t> data, uint32_t count, std::vector<Etc1sEndpoint>& endpoints) {
    BitReader bits(data);
    HuffmanDecoder colorDelta[3], intenDelta;
    for (HuffmanDecoder& model : colorDelta)
        if (!readHuffmanTable(bits, model)) return TEXCODEC_TRANSCODE_FAILED;
    if (!readHuffmanTable(bits, intenDelta)) return TEXCODEC_TRANSCODE_FAILED;
    // A grey codebook codes one component per entry, which is copied to the other two below.
    const bool grey = bits.get(1);
    endpoints.resize(count);
    int prevInten = 0, prev[3] = {16, 16, 16};
    for (Etc1sEndpoint& e : endpoints) {
        const int inten = intenDelta.decode(bits);
        if (inten < 0) return TEXCODEC_TRANSCODE_FAILED;
        // The sum wraps within 0..7: 6 plus 3 gives 1. That keeps it a valid row of
        // kEtc1Modifiers.
        e.inten = uint8_t(prevInten = (prevInten + inten) & 7);
        for (int c = 0; c < (grey ? 1 : 3); ++c) {
            // The model depends on the component's previous value: 0..9, 10..21 or 22..31. From
            // the starting 16 the middle model is used; a delta of 20 gives 36, wraps to 4, and
            // the next entry uses the first model.
            const HuffmanDecoder& model = colorDelta[prev[c] <= 9 ? 0 : prev[c] <= 21 ? 1 : 2];
            const int delta = model.decode(bits);
            if (delta < 0) return TEXCODEC_TRANSCODE_FAILED;
            prev[c] = (prev[c] + delta) & 31;
        }
        if (grey) prev[1] = prev[2] = prev[0];
        e.r = uint8_t(prev[0]);
        e.g = uint8_t(prev[1]);
        e.b = uint8_t(prev[2]);
    }
    // The loop is bounded by count, as the reader supplies zeros past the end, so one test
    // afterwards is enough to reject a short section.
    return bits.overrun() ? TEXCODEC_TRANSCODE_FAILED : TEXCODEC_SUCCESS;
}

int readSelectors(std::span<const uint8_t> data, uint32_t count, std::vector<Etc1sSelectors>& selectors) {
    BitReader bits(data);
    // Streams with either of the first two bits set are refused.
    if (bits.get(2) != 0) return TEXCODEC_TRANSCODE_FAILED;
    const bool raw = bits.get(1);
    HuffmanDecoder delta;
    if (!raw && !readHuffmanTable(bits, delta)) return TEXCODEC_TRANSCODE_FAILED;
    selectors.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t s = 0;
        for (int row = 0; row < 4; ++row) {
            uint32_t byte;
            // The first entry has no predecessor, so its four bytes are stored plainly in both
            // modes.
            if (raw || i == 0) {
                byte = bits.get(8);
            } else {
                const int d = delta.decode(bits);
                // A symbol above 255 would spill into the next row's byte.
                if (d < 0 || d > 255) return TEXCODEC_TRANSCODE_FAILED;
                // The difference is an XOR with the same row of the previous entry: 0xF0 before
                // and a symbol of 0x0F give 0xFF.
                byte = uint32_t(d) ^ ((selectors[i - 1] >> (8 * row)) & 0xff);
            }
            s |= byte << (8 * row);
        }
        selectors[i] = s;
    }
    return bits.overrun() ? TEXCODEC_TRANSCODE_FAILED : TEXCODEC_SUCCESS;
}

// The order of the four tables is part of the format. The history size takes 13 bits, so it is at
// most 8191.
int readTables(std::span<const uint8_t> data, SliceTables& tables) {
    BitReader bits(data);
    for (HuffmanDecoder* model : {&tables.endpointPred, &tables.endpointDelta, &tables.selector, &tables.selectorRun})
        if (!readHuffmanTable(bits, *model)) return TEXCODEC_TRANSCODE_FAILED;
    tables.historySize = bits.get(13);
    return bits.overrun() ? TEXCODEC_TRANSCODE_FAILED : TEXCODEC_SUCCESS;
}

// Decodes one slice, handing each block's codebook indices to `emit(x, y,
// endpoint, selector)`, and stops after `maxBlocks` blocks.
template <typename Emit>
int decodeSlice(std::span<const uint8_t> slice, const SliceTables& tables, uint32_t endpointCount,
                uint32_t selectorCount, uint32_t blocksX, uint32_t blocksY, uint64_t maxBlocks, Emit&& emit) {
    // The walk compares its count with the limit after a block is done, so a limit of 0 would
    // never match there.
    if (maxBlocks == 0) return TEXCODEC_SUCCESS;
    BitReader bits(slice);
    SelectorHistory history(tables.historySize);
    // Selector symbols fall into three ranges: codebook indices, history slots, then one run
    // symbol. With 100 selectors and a history of 64 these are 0..99, 100..163 and 164.
    const uint32_t historyFirst = selectorCount, runSymbol = selectorCount + tables.historySize;
    // A walk that stops within the first row needs only that much of a row.
    const size_t rowLength = size_t(std::min<uint64_t>(blocksX, maxBlocks));
    std::vector<uint32_t> rowEndpoints[2] = {std::vector<uint32_t>(rowLength), std::vector<uint32_t>(rowLength)};
    std::vector<uint8_t> oddRowPreds((rowLength + 1) / 2);
    uint64_t walked = 0;
    // These carry over from row to row: a repeat or a selector run may continue past the end of a
    // row. They start afresh for each slice.
    uint32_t predBits = 0, prevPredSymbol = 0, predRepeat = 0, prevEndpoint = 0, selectorRun = 0;
    for (uint32_t by = 0; by < blocksY; ++by) {
        // Two buffers alternate, so the other one still holds the row above.
        std::vector<uint32_t>& current = rowEndpoints[by & 1];
        const std::vector<uint32_t>& above = rowEndpoints[(by & 1) ^ 1];
        for (uint32_t bx = 0; bx < blocksX; ++bx) {
            // One symbol predicts a 2x2 group, two bits per block, low bits first. Symbol 228
            // (binary 11100100) gives 0 and 1 to the even row, and leaves 2 and 3 for the odd row
            // beneath.
            if (!(bx & 1)) {
                if (by & 1) {
                    predBits = oddRowPreds[bx >> 1];
                } else {
                    if (predRepeat) {
                        --predRepeat;
                        predBits = prevPredSymbol;
                    } else {
                        const int symbol = tables.endpointPred.decode(bits);
                        if (symbol < 0 || uint32_t(symbol) > kEndpointPredRepeatSymbol) return TEXCODEC_TRANSCODE_FAILED;
                        if (uint32_t(symbol) == kEndpointPredRepeatSymbol) {
                            // The current group uses up one repeat, hence the minus 1: a coded 0
                            // leaves 2 and covers 3 groups in all.
                            predRepeat = bits.vlc(5) + kEndpointPredMinRepeat - 1;
                            predBits = prevPredSymbol;
                        } else {
                            predBits = prevPredSymbol = uint32_t(symbol);
                        }
                    }
                    // Kept for repeated symbols too, because the odd row reads no symbols of its
                    // own.
                    oddRowPreds[bx >> 1] = uint8_t(predBits >> 4);
                }
            }
            const uint32_t pred = predBits & 3;
            predBits >>= 2;
            uint32_t endpoint;
            // 0 copies the left block, 1 the one above, 2 the one above and to the left, and 3
            // reads a difference. A copy from outside the image is an error; in column 0,
            // prevEndpoint would be the end of the row before.
            if (pred == 0) {
                if (bx == 0) return TEXCODEC_TRANSCODE_FAILED;
                endpoint = prevEndpoint;
            } else if (pred == 1) {
                if (by == 0) return TEXCODEC_TRANSCODE_FAILED;
                endpoint = above[bx];
            } else if (pred == 2) {
                if (bx == 0 || by == 0) return TEXCODEC_TRANSCODE_FAILED;
                endpoint = above[bx - 1];
            } else {
                const int delta = tables.endpointDelta.decode(bits);
                if (delta < 0 || uint32_t(delta) >= endpointCount) return TEXCODEC_TRANSCODE_FAILED;
                endpoint = prevEndpoint + uint32_t(delta);
                // Both terms are below endpointCount, so one subtraction is enough: with 100
                // endpoints, 90 plus 20 gives 110 and wraps to 10.
                if (endpoint >= endpointCount) endpoint -= endpointCount;
            }
            current[bx] = prevEndpoint = endpoint;

            uint32_t symbol;
            // Blocks within a run read no selector symbol and take history slot 0.
            if (selectorRun) {
                --selectorRun;
                symbol = historyFirst;
            } else {
                const int s = tables.selector.decode(bits);
                if (s < 0 || uint32_t(s) > runSymbol) return TEXCODEC_TRANSCODE_FAILED;
                symbol = uint32_t(s);
                if (symbol == runSymbol) {
                    const int run = tables.selectorRun.decode(bits);
                    if (run < 0 || uint32_t(run) >= kSelectorRunSymbols) return TEXCODEC_TRANSCODE_FAILED;
                    // The last run symbol, 63, means the length follows as a variable-length
                    // count; smaller ones are the length itself. As with the predictions, this
                    // block uses one: run symbol 0 covers 3 blocks.
                    selectorRun = (uint32_t(run) == kSelectorRunSymbols - 1 ? bits.vlc(8) : uint32_t(run)) +
                                  kSelectorMinRun - 1;
                    symbol = historyFirst;
                }
            }
            uint32_t selector;
            if (symbol >= historyFirst) {
                const uint32_t index = symbol - historyFirst;
                // This also refuses a run when the history has no slots, since a run refers to
                // slot 0.
                if (index >= history.size()) return TEXCODEC_TRANSCODE_FAILED;
                selector = history[index];
                history.use(index);
            } else {
                selector = symbol;
                if (history.size()) history.add(selector);
            }
            // The emit callback indexes the codebooks without checks of its own, so both indices
            // are bounded here, whichever path they came from.
            if (endpoint >= endpointCount || selector >= selectorCount) return TEXCODEC_TRANSCODE_FAILED;
            emit(bx, by, endpoint, selector);
            // The early exit needs its own overrun test, because it skips the one at the end of
            // the row.
            if (++walked == maxBlocks) return bits.overrun() ? TEXCODEC_TRANSCODE_FAILED : TEXCODEC_SUCCESS;
        }
        // Checked per row, not per symbol; until then the reader yields zeros, so a truncated
        // slice costs at most the rest of one row.
        if (bits.overrun()) return TEXCODEC_TRANSCODE_FAILED;
    }
    return TEXCODEC_SUCCESS;
}

// Writes a block's texels from four candidate RGBA values: all four bytes,
// or only alpha (`alphaOnly`), cropping blocks that reach past the image.
inline void writeBlock(uint8_t* rgba, uint32_t width, uint32_t height, uint32_t bx, uint32_t by,
                       const uint32_t colors[4], Etc1sSelectors selectors, bool alphaOnly) {
    const uint32_t x0 = bx * 4, y0 = by * 4;
    // In an image 10 wide, block column 2 starts at texel 8 and writes 2 texels.
    const uint32_t w = std::min(4u, width - x0), h = std::min(4u, height - y0);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = rgba + (size_t(y0 + y) * width + x0) * 4;
        // Moves this row's selector byte to the bottom; higher rows remain above it, so the
        // lookups mask two bits each.
        const uint32_t rowSelectors = selectors >> (8 * y);
        // Touches byte 3 alone, so it must follow the RGB pass, which writes whole texels with
        // alpha 255. The alpha palettes repeat one value in all four bytes, so the cast gets it in
        // either byte order.
        if (alphaOnly) {
            for (uint32_t x = 0; x < w; ++x) row[4 * x + 3] = uint8_t(colors[(rowSelectors >> (2 * x)) & 3]);
        } else if (w == 4) {
            const uint32_t texels[4] = {colors[rowSelectors & 3], colors[(rowSelectors >> 2) & 3],
                                        colors[(rowSelectors >> 4) & 3], colors[(rowSelectors >> 6) & 3]};
            std::memcpy(row, texels, sizeof texels);
        } else {
            for (uint32_t x = 0; x < w; ++x) std::memcpy(row + 4 * x, &colors[(rowSelectors >> (2 * x)) & 3], 4);
        }
    }
}

// Each endpoint's four texel values as packed RGBA (alpha 255), or, for the
// alpha slice, its grey in every byte.
std::vector<uint32_t> endpointPalettes(const std::vector<Etc1sEndpoint>& endpoints, bool grey) {
    // Four entries per endpoint: selector s of endpoint i is at i * 4 + s.
    std::vector<uint32_t> palettes(endpoints.size() * 4);
    for (size_t i = 0; i < endpoints.size(); ++i) {
        uint8_t colors[4][3];
        endpointColors(endpoints[i], colors);
        for (int s = 0; s < 4; ++s) {
            // The alpha slice takes its value from the green component.
            const uint8_t texel[4] = {grey ? colors[s][1] : colors[s][0], colors[s][1], grey ? colors[s][1] : colors[s][2],
                                      grey ? colors[s][1] : uint8_t(255)};
            // Copying bytes keeps R, G, B, A in memory order regardless of the machine's
            // endianness.
            std::memcpy(&palettes[i * 4 + s], texel, 4);
        }
    }
    return palettes;
}

// The codebooks are owned here, but the slices are views into the layout's level 0, which must
// outlive this object.
struct GlobalData {
    std::vector<Etc1sEndpoint> endpoints;
    std::vector<Etc1sSelectors> selectors;
    SliceTables tables;
    std::span<const uint8_t> slices[2];  // RGB, alpha
};

// The codebooks, the tables and the slices of the first image of level 0,
// checked against the layout.
int readGlobalData(std::span<const uint8_t> globalData, const Etc1sLayout& layout, GlobalData& out) {
    if (globalData.size() < kHeaderBytes) return TEXCODEC_FILE_DATA_ERROR;
    const uint8_t* g = globalData.data();
    const uint32_t endpointCount = load16(g), selectorCount = load16(g + 2);
    const uint64_t endpointsLength = load32(g + 4), selectorsLength = load32(g + 8), tablesLength = load32(g + 12),
                   extendedLength = load32(g + 16);
    uint64_t imageCount = 0;
    for (uint64_t n : layout.imagesPerLevel) {
        // An image takes 20 bytes of this data, so a larger count cannot be true. Refusing it
        // first keeps the size sum below from wrapping.
        if (n > globalData.size()) return TEXCODEC_FILE_DATA_ERROR;
        imageCount += n;
    }
    // The sizes must add up exactly, with nothing left over. The section pointers further down
    // rely on this and are not checked again.
    if (imageCount == 0 || layout.imagesPerLevel.empty() ||
        globalData.size() != kHeaderBytes + kImageDescBytes * imageCount + endpointsLength + selectorsLength +
                                  tablesLength + extendedLength ||
        extendedLength != 0 || endpointCount == 0 || selectorCount == 0)
        return TEXCODEC_FILE_DATA_ERROR;

    // Every image of level 0 lies within the level; slice presence matches the descriptor.
    for (uint64_t i = 0; i < imageCount; ++i) {
        const uint8_t* d = g + kHeaderBytes + kImageDescBytes * i;
        const uint32_t rgbOffset = load32(d + 4), rgbLength = load32(d + 8), alphaOffset = load32(d + 12),
                       alphaLength = load32(d + 16);
        // With alpha, an image needs a non-empty alpha slice; without it, both alpha fields must
        // be zero.
        if (rgbLength == 0 || (layout.alpha ? alphaLength == 0 : (alphaOffset | alphaLength) != 0))
            return TEXCODEC_FILE_DATA_ERROR;
        // Offsets are relative to the image's own level, and level 0 is the only one whose data is
        // at hand.
        if (i < layout.imagesPerLevel[0] && (!fitsWithin(rgbOffset, rgbLength, layout.level0.size()) ||
                                             !fitsWithin(alphaOffset, alphaLength, layout.level0.size())))
            return TEXCODEC_FILE_DATA_ERROR;
    }
    const uint8_t* first = g + kHeaderBytes;
    if (load32(first) & kIsPFrame) return TEXCODEC_FILE_DATA_ERROR;  // a sequence starts with an I-frame

    // The sections follow the descriptors of all levels without gaps: endpoints, selectors,
    // tables.
    const uint8_t* sections = first + kImageDescBytes * imageCount;
    if (int r = readEndpoints({sections, size_t(endpointsLength)}, endpointCount, out.endpoints)) return r;
    if (int r = readSelectors({sections + endpointsLength, size_t(selectorsLength)}, selectorCount, out.selectors))
        return r;
    if (int r = readTables({sections + endpointsLength + selectorsLength, size_t(tablesLength)}, out.tables))
        return r;
    for (int slice = 0; slice < (layout.alpha ? 2 : 1); ++slice)
        out.slices[slice] = layout.level0.subspan(load32(first + 4 + 8 * slice), load32(first + 8 + 8 * slice));
    return TEXCODEC_SUCCESS;
}

}  // namespace

// Reads the global data once, then walks the RGB slice and, if present, the alpha slice over the
// same texels. On a failure partway, rgba is left resized and partly written.
int decodeEtc1s(std::span<const uint8_t> globalData, const Etc1sLayout& layout, std::vector<uint8_t>& rgba) {
    GlobalData g;
    if (int r = readGlobalData(globalData, layout, g)) return r;
    const uint32_t endpointCount = uint32_t(g.endpoints.size()), selectorCount = uint32_t(g.selectors.size());

    const uint32_t width = layout.width, height = layout.height;
    // Rounded up, so a width of 10 gives 3 block columns; writeBlock() crops the overhang.
    const uint32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    rgba.resize(size_t(width) * height * 4);  // every texel is written
    uint8_t* out = rgba.data();
    for (int slice = 0; slice < (layout.alpha ? 2 : 1); ++slice) {
        // Computing the colours once per endpoint leaves just a lookup for each texel.
        const std::vector<uint32_t> palettes = endpointPalettes(g.endpoints, slice == 1);
        auto emit = [&](uint32_t bx, uint32_t by, uint32_t endpoint, uint32_t selector) {
            writeBlock(out, width, height, bx, by, &palettes[endpoint * 4], g.selectors[selector], slice == 1);
        };
        if (int r = decodeSlice(g.slices[slice], g.tables, endpointCount, selectorCount, blocksX, blocksY,
                                UINT64_MAX, emit))
            return r;
    }
    return TEXCODEC_SUCCESS;
}

// Follows the same path as decodeEtc1s() with a callback that does nothing, so both apply the same
// rules. The codebooks are still read in full; blocks limits the slices alone. With 0 only the
// global data is checked, and a limit beyond the image walks every block.
int checkEtc1sSlices(std::span<const uint8_t> globalData, const Etc1sLayout& layout, uint64_t blocks) {
    GlobalData g;
    if (int r = readGlobalData(globalData, layout, g)) return r;
    for (int slice = 0; slice < (layout.alpha ? 2 : 1); ++slice)
        if (int r = decodeSlice(g.slices[slice], g.tables, uint32_t(g.endpoints.size()),
                                uint32_t(g.selectors.size()), (layout.width + 3) / 4, (layout.height + 3) / 4,
                                blocks, [](uint32_t, uint32_t, uint32_t, uint32_t) {}))
            return r;
    return TEXCODEC_SUCCESS;
}

}  // namespace vr::texcodec

/*
 * Builds, stores and reads back canonical Huffman codes whose tables travel as code lengths only.
 * On the writing side, frequencies become tree depths, depths become canonical codes, and the
 * lengths are run-length coded and sent with a second, smaller Huffman code. The reading side
 * undoes this and builds a decoder with a direct lookup for short codes and a bit-by-bit search
 * for the rest. Both sides number the codes by the same rule, so that rule and the run symbols 17
 * to 20 must change together.
 */
#include "texcodec/etc1s_huffman.h"

#include <algorithm>
#include <queue>

namespace vr::texcodec {
namespace {

// The order in which the code-length code's own lengths are sent.
constexpr uint8_t kCodeLengthOrder[21] = {17, 18, 19, 20, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15, 16};
constexpr int kMaxCodeLengthCodeLength = 7;  // sent in 3 bits

// Canonical codes are compared from their top bit, but the stream is filled from the low bit, so
// codes are stored mirrored: 110 with length 3 becomes 011.
uint32_t reverseBits(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; ++i) r |= ((code >> i) & 1) << (length - 1 - i);
    return r;
}

// Depths of a Huffman tree over the nonzero frequencies (ties broken by
// symbol, so the result is deterministic).
std::vector<uint8_t> huffmanDepths(const std::vector<uint64_t>& frequencies) {
    struct Node {
        uint64_t weight;
        uint32_t id;
        bool operator>(const Node& o) const { return weight != o.weight ? weight > o.weight : id > o.id; }
    };
    const uint32_t n = uint32_t(frequencies.size());
    std::vector<uint32_t> parent(2 * n, 0);
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
    for (uint32_t s = 0; s < n; ++s)
        if (frequencies[s]) heap.push({frequencies[s], s});
    // Ids below n are symbols and ids from n up are merged nodes, so a parent's id is larger than
    // its children's.
    uint32_t next = n;
    while (heap.size() > 1) {
        const Node a = heap.top();
        heap.pop();
        const Node b = heap.top();
        heap.pop();
        parent[a.id] = parent[b.id] = next;
        heap.push({a.weight + b.weight, next++});
    }
    std::vector<uint8_t> depth(n, 0);
    std::vector<uint32_t> nodeDepth(next, 0);
    // Going down from just below the root, which keeps depth 0, each parent's depth is known
    // before its children need it. Unused symbols have no parent and are passed over.
    for (uint32_t id = next - 1; id-- > 0;)
        if (id >= n || frequencies[id]) nodeDepth[id] = nodeDepth[parent[id]] + 1;
    for (uint32_t s = 0; s < n; ++s) depth[s] = uint8_t(std::min<uint32_t>(frequencies[s] ? nodeDepth[s] : 0, 255));
    return depth;
}

// Each item of a run-length coded list of code lengths.
struct LengthSymbol {
    // `extra` is the run length less the shortest run of its symbol: 17 covers 3 to 10 zeros, 18
    // covers 11 to 138 zeros, 19 covers 3 to 6 repeats and 20 covers 7 to 134. Symbols 0 to 16 are
    // plain lengths and leave it 0.
    uint8_t symbol, extra;
};

std::vector<LengthSymbol> runLengthCoded(const std::vector<uint8_t>& lengths) {
    std::vector<LengthSymbol> out;
    for (size_t i = 0; i < lengths.size();) {
        const uint8_t length = lengths[i];
        size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == length) ++run;
        i += run;
        if (length == 0) {
            // 150 zeros become an 18 for 138 and another 18 for 12; leftovers below 3 are sent one
            // by one at the end of the loop.
            for (; run >= 11; run -= std::min<size_t>(run, 138)) out.push_back({18, uint8_t(std::min<size_t>(run, 138) - 11)});
            if (run >= 3) out.push_back({17, uint8_t(run - 3)}), run = 0;
        } else {
            // Symbols 19 and 20 repeat the length before them, so the first one goes out plainly.
            // Nine 5s give 5, then 20 with extra 1 for the other eight.
            out.push_back({length, 0});
            --run;
            for (; run >= 7; run -= std::min<size_t>(run, 134)) out.push_back({20, uint8_t(std::min<size_t>(run, 134) - 7)});
            if (run >= 3) out.push_back({19, uint8_t(run - 3)}), run = 0;
        }
        for (; run > 0; --run) out.push_back({length, 0});
    }
    return out;
}

}  // namespace

bool HuffmanDecoder::build(std::span<const uint8_t> lengths) {
    symbolCount_ = uint32_t(lengths.size());
    std::fill(std::begin(countOf_), std::end(countOf_), 0);
    for (uint8_t l : lengths) {
        if (l > kMaxHuffmanCodeLength) return false;
        ++countOf_[l];
    }
    countOf_[0] = 0;
    uint32_t code = 0, index = 0;
    for (int l = 1; l <= kMaxHuffmanCodeLength; ++l) {
        // The first code of a length follows the last code of the shorter length with a zero bit
        // added. Lengths {2, 1, 2} give symbol 1 the code 0, and symbols 0 and 2 the codes 10 and
        // 11.
        code = (code + countOf_[l - 1]) << 1;
        firstCode_[l] = code;
        firstIndex_[l] = index;
        index += countOf_[l];
        if (code + countOf_[l] > (1u << l)) return false;  // over-subscribed
    }
    sorted_.assign(index, 0);
    // Entries left at 0 lack the valid flag, which sends decode() to the slow search.
    fast_.assign(size_t(1) << kFastBits, 0);
    uint32_t nextCode[kMaxHuffmanCodeLength + 1], nextIndex[kMaxHuffmanCodeLength + 1];
    std::copy(std::begin(firstCode_), std::begin(firstCode_) + kMaxHuffmanCodeLength + 1, nextCode);
    std::copy(std::begin(firstIndex_), std::end(firstIndex_), nextIndex);
    for (uint32_t s = 0; s < lengths.size(); ++s) {
        const int l = lengths[s];
        if (!l) continue;
        sorted_[nextIndex[l]++] = uint16_t(s);
        const uint32_t c = nextCode[l]++;
        if (l > kFastBits) continue;
        const uint32_t reversed = reverseBits(c, l);
        // The bits after a short code can be anything, so every index whose low l bits match gets
        // the entry; a 3-bit code fills 128 of the 1024 slots.
        for (uint32_t k = 0; k < (1u << (kFastBits - l)); ++k)
            fast_[reversed | (k << l)] = uint32_t(l) << 16 | kFastValid | s;
    }
    return true;
}

int HuffmanDecoder::decodeSlow(BitReader& bits) const {
    const uint32_t window = bits.peek(kMaxHuffmanCodeLength);
    uint32_t code = 0;
    for (int l = 1; l <= kMaxHuffmanCodeLength; ++l) {
        code = code << 1 | ((window >> (l - 1)) & 1);
        // The unsigned difference wraps for a code below the first one, so a single comparison
        // checks both ends of the range.
        if (code - firstCode_[l] < countOf_[l]) {
            bits.skip(l);
            return sorted_[firstIndex_[l] + code - firstCode_[l]];
        }
    }
    return -1;
}

bool readHuffmanTable(BitReader& bits, HuffmanDecoder& decoder) {
    const uint32_t total = bits.get(14);
    const uint32_t codeLengthCodes = bits.get(5);
    if (total == 0 || codeLengthCodes < 1 || codeLengthCodes > 21) return false;
    uint8_t codeLengthLengths[21] = {};
    // Lengths beyond the sent count stay 0, meaning unused.
    for (uint32_t i = 0; i < codeLengthCodes; ++i) codeLengthLengths[kCodeLengthOrder[i]] = uint8_t(bits.get(3));
    HuffmanDecoder lengthDecoder;
    if (!lengthDecoder.build(codeLengthLengths)) return false;

    std::vector<uint8_t> lengths(total, 0);
    for (uint32_t i = 0; i < total;) {
        const int symbol = lengthDecoder.decode(bits);
        if (symbol < 0 || bits.overrun()) return false;
        if (symbol <= 16) {
            lengths[i++] = uint8_t(symbol);
            continue;
        }
        uint32_t run;
        uint8_t value = 0;
        if (symbol == 17) {
            run = bits.get(3) + 3;
        } else if (symbol == 18) {
            run = bits.get(7) + 11;
        } else {
            // A repeat needs a nonzero length before it; runs of zeros have their own symbols.
            if (i == 0 || lengths[i - 1] == 0) return false;
            value = lengths[i - 1];
            run = symbol == 19 ? bits.get(2) + 3 : bits.get(7) + 7;
        }
        if (run > total - i) return false;
        std::fill_n(lengths.begin() + i, run, value);
        i += run;
    }
    return !bits.overrun() && decoder.build(lengths);
}

HuffmanCode buildHuffmanCode(std::span<const uint32_t> frequencies, int maxLength) {
    const size_t n = frequencies.size();
    HuffmanCode code;
    code.lengths.assign(n, 0);
    code.codes.assign(n, 0);
    if (n == 1) {
        code.lengths[0] = 1;
        return code;
    }
    std::vector<uint64_t> weights(frequencies.begin(), frequencies.end());
    // Gives weight 1 to the first unused symbols until two have a weight. If only symbol 5 occurs,
    // symbol 0 joins it.
    for (size_t s = 0; s < n && std::count_if(weights.begin(), weights.end(), [](uint64_t w) { return w; }) < 2; ++s)
        if (!weights[s]) weights[s] = 1;
    // Flatten the weights until the deepest code fits.
    for (;;) {
        code.lengths = huffmanDepths(weights);
        if (*std::max_element(code.lengths.begin(), code.lengths.end()) <= maxLength) break;
        // Rounding up keeps used symbols above 0, so none loses its code. Weights 1, 1, 2, 4, 8
        // reach depth 4; halved to 1, 1, 1, 2, 4 they reach only 3.
        for (uint64_t& w : weights)
            if (w) w = (w + 1) / 2;
    }
    uint32_t countOf[kMaxHuffmanCodeLength + 1] = {}, nextCode[kMaxHuffmanCodeLength + 1] = {};
    for (uint8_t l : code.lengths) ++countOf[l];
    countOf[0] = 0;
    // Must match the numbering in HuffmanDecoder::build, since only the lengths are sent.
    for (int l = 1, c = 0; l <= kMaxHuffmanCodeLength; ++l) nextCode[l] = c = (c + countOf[l - 1]) << 1;
    for (size_t s = 0; s < n; ++s)
        if (const int l = code.lengths[s]) code.codes[s] = uint16_t(reverseBits(nextCode[l]++, l));
    return code;
}

void writeHuffmanTable(BitWriter& bits, const HuffmanCode& code) {
    const std::vector<LengthSymbol> items = runLengthCoded(code.lengths);
    uint32_t frequencies[21] = {};
    for (const LengthSymbol& item : items) ++frequencies[item.symbol];
    const HuffmanCode lengthCode = buildHuffmanCode(frequencies, kMaxCodeLengthCodeLength);
    // Counts up to the last used entry in sending order, so trailing zero lengths are left out,
    // but at least four are sent.
    uint32_t codeLengthCodes = 4;
    for (uint32_t i = 0; i < 21; ++i)
        if (lengthCode.lengths[kCodeLengthOrder[i]]) codeLengthCodes = std::max(codeLengthCodes, i + 1);
    bits.put(uint32_t(code.lengths.size()), 14);
    bits.put(codeLengthCodes, 5);
    for (uint32_t i = 0; i < codeLengthCodes; ++i) bits.put(lengthCode.lengths[kCodeLengthOrder[i]], 3);
    for (const LengthSymbol& item : items) {
        lengthCode.put(bits, item.symbol);
        if (item.symbol == 17) bits.put(item.extra, 3);
        if (item.symbol == 18 || item.symbol == 20) bits.put(item.extra, 7);
        if (item.symbol == 19) bits.put(item.extra, 2);
    }
}

}  // namespace vr::texcodec

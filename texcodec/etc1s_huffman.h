#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "texcodec/etc1s_bits.h"

namespace vr::texcodec {

constexpr int kMaxHuffmanCodeLength = 16;
constexpr uint32_t kMaxHuffmanSymbols = 16383;

// A canonical (Deflate-style) Huffman decoder built from code lengths.
class HuffmanDecoder {
public:
    // False for lengths above 16 or an over-subscribed code.
    bool build(std::span<const uint8_t> lengths);
    uint32_t symbolCount() const { return symbolCount_; }

    // The next symbol, or -1 for a code that is not in the table.
    int decode(BitReader& bits) const {
        const uint32_t entry = fast_[bits.peek(kFastBits)];
        if (entry & kFastValid) {
            bits.skip(int(entry >> 16));
            return int(entry & 0x7fff);
        }
        return decodeSlow(bits);
    }

private:
    static constexpr int kFastBits = 10;
    static constexpr uint32_t kFastValid = 0x8000;
    int decodeSlow(BitReader& bits) const;

    uint32_t symbolCount_ = 0;
    std::vector<uint32_t> fast_;                              // (length << 16) | valid | symbol
    uint32_t firstCode_[kMaxHuffmanCodeLength + 2] = {};      // per length
    uint32_t countOf_[kMaxHuffmanCodeLength + 1] = {};
    uint32_t firstIndex_[kMaxHuffmanCodeLength + 1] = {};     // into sorted_
    std::vector<uint16_t> sorted_;                            // symbols by (length, value)
};

// Reads one compressed table (code lengths coded with a small Huffman code
// and runs, as in Deflate). False for a malformed table.
bool readHuffmanTable(BitReader& bits, HuffmanDecoder& decoder);

// A canonical code for the given symbol frequencies, no code longer than
// `maxLength`. At least two symbols always get a code, so every table can be
// read back by any decoder.
struct HuffmanCode {
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;  // bit-reversed, ready for the LSB-first stream

    void put(BitWriter& bits, uint32_t symbol) const { bits.put(codes[symbol], lengths[symbol]); }
};
HuffmanCode buildHuffmanCode(std::span<const uint32_t> frequencies, int maxLength = kMaxHuffmanCodeLength);

// Writes a code's lengths in the form readHuffmanTable reads.
void writeHuffmanTable(BitWriter& bits, const HuffmanCode& code);

}  // namespace vr::texcodec

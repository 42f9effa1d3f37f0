#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vr::texcodec {

// Reads the LSB-first bit stream of BasisLZ sections and slices. Reading past
// the end yields zero bits and marks the stream as overrun, so loops stay
// bounded and the caller checks `overrun()` once in a while.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) { refill(); }

    uint32_t peek(int n) const { return uint32_t(buffer_ & ((uint64_t(1) << n) - 1)); }
    void skip(int n) {
        buffer_ >>= n;
        count_ -= n;
        consumed_ += uint64_t(n);
        if (count_ < 32) refill();
    }
    uint32_t get(int n) {  // n <= 32
        const uint32_t v = peek(n);
        skip(n);
        return v;
    }
    bool overrun() const { return consumed_ > uint64_t(bytes_.size()) * 8; }

    // The variable-length counts of the slices: chunks of `chunkBits`, the top
    // bit of each saying another chunk follows.
    uint32_t vlc(int chunkBits) {
        const int payload = chunkBits - 1;
        uint32_t v = 0;
        for (int shift = 0; shift < 32; shift += payload) {
            const uint32_t s = get(chunkBits);
            v |= (s & ((1u << payload) - 1)) << shift;
            if (!(s >> payload)) break;
        }
        return v;
    }

private:
    void refill() {
        while (count_ <= 56) {
            const uint64_t byte = next_ < bytes_.size() ? bytes_[next_] : 0;
            ++next_;
            buffer_ |= byte << count_;
            count_ += 8;
        }
    }

    std::span<const uint8_t> bytes_;
    size_t next_ = 0;
    uint64_t buffer_ = 0;
    int count_ = 0;
    uint64_t consumed_ = 0;
};

// Writes the same LSB-first stream.
class BitWriter {
public:
    void put(uint32_t value, int n) {  // n <= 32
        buffer_ |= uint64_t(value & uint32_t((uint64_t(1) << n) - 1)) << count_;
        count_ += n;
        while (count_ >= 8) {
            bytes_.push_back(uint8_t(buffer_));
            buffer_ >>= 8;
            count_ -= 8;
        }
    }
    void putVlc(uint32_t value, int chunkBits) {
        const int payload = chunkBits - 1;
        do {
            const uint32_t low = value & ((1u << payload) - 1);
            value >>= payload;
            put(low | (value ? 1u << payload : 0u), chunkBits);
        } while (value);
    }
    std::vector<uint8_t> finish() {
        if (count_) put(0, 8 - count_);
        return std::move(bytes_);
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t buffer_ = 0;
    int count_ = 0;
};

}  // namespace vr::texcodec

#pragma once

#include <cstdint>
#include <vector>

namespace vr::texcodec {

// The approximate move-to-front list of recently used selector indices that
// slices refer to: new entries go in at a rover over the upper half, a used
// entry swaps halfway towards the front.
class SelectorHistory {
public:
    explicit SelectorHistory(uint32_t size) : values_(size, 0), rover_(size / 2) {}

    uint32_t size() const { return uint32_t(values_.size()); }
    uint32_t operator[](uint32_t index) const { return values_[index]; }

    void add(uint32_t value) {
        values_[rover_++] = value;
        if (rover_ == values_.size()) rover_ = uint32_t(values_.size() / 2);
    }
    void use(uint32_t index) {
        if (index) std::swap(values_[index / 2], values_[index]);
    }

private:
    std::vector<uint32_t> values_;
    uint32_t rover_;
};

}  // namespace vr::texcodec

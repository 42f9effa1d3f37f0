#pragma once

#include <cstdint>

namespace vr::texcodec {

// The endpoint values one mode can store, in ascending order. Searching
// endpoints by rank moves to the neighbouring value, which the scrambled
// trit and quint codes do not give.
struct EndpointLadder {
    int count;
    uint8_t value[256];        // by rank
    uint8_t code[256];         // stored code of each rank
    uint8_t nearestRank[256];  // of every 8-bit value
};
const EndpointLadder& endpointLadder(int mode);

// Weight index whose value (0..64) is nearest to each position 0..64.
const uint8_t* nearestWeight(int weightBits);

}  // namespace vr::texcodec

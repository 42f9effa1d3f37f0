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

// The endpoint ranks of one channel that decode nearest to an 8-bit value at
// one weight index (the closest pair of such ranks), and how far off they
// decode. Texels of nearly one colour fit best where some weight lands on
// that colour in every channel, which nearest endpoints seldom do.
struct SingleValueFit {
    uint8_t lo, hi, error;
};
// Indexed by weight index * 256 + value; built on first use per mode.
const SingleValueFit* singleValueFits(int mode);

}  // namespace vr::texcodec

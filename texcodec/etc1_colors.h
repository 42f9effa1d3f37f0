#pragma once

#include <array>
#include <cstdint>

namespace vr::texcodec {

// ETC1 intensity modifiers per table, in ETC1S selector order (-b, -a, +a, +b).
constexpr int kEtc1Modifiers[8][4] = {
    {-8, -2, 2, 8},       {-17, -5, 5, 17},     {-29, -9, 9, 29},     {-42, -13, 13, 42},
    {-60, -18, 18, 60},   {-80, -24, 24, 80},   {-106, -33, 33, 106}, {-183, -47, 47, 183},
};

// Base colour codes widened to 8 bits: 4-bit (individual) and 5-bit
// (differential).
inline int expand4(int v) { return (v << 4) | v; }
inline int expand5(int v) { return (v << 3) | (v >> 2); }

// For every table, modifier (in kEtc1Modifiers' order) and 8-bit value: the
// base code whose decoded value (widened, plus the modifier, clamped) comes
// nearest the value, the lowest on a tie, and its squared error. A solid
// block then needs three lookups per choice instead of a search.
struct SolidChoice {
    uint8_t base;
    uint16_t error;
};
using SolidChoices = std::array<std::array<std::array<SolidChoice, 256>, 4>, 8>;

// The choices among 4-bit or 5-bit codes (`baseBits`), built on first use
// rather than when the library is loaded.
const SolidChoices& solidChoices(int baseBits);

}  // namespace vr::texcodec

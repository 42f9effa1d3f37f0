/*
 * Declares read-only byte tables, five flat and three with 16 entries per row.
 */
#pragma once

#include <cstdint>

namespace vr::texcodec {

// Flat lengths are 3 or 5 times a power of two, as 40 = 5 * 8.
extern const uint8_t kUnquantTrit2[12];
extern const uint8_t kUnquantQuint3[40];
extern const uint8_t kUnquantTrit4[48];
extern const uint8_t kUnquantQuint5[160];
extern const uint8_t kUnquantTrit6[192];

extern const uint8_t kPatterns2[30][16];
extern const uint8_t kPatterns2Mode7[19][16];
extern const uint8_t kPatterns3[11][16];

}  // namespace vr::texcodec

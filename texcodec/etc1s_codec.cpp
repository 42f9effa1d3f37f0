#include "texcodec/etc1s_codec.h"

#include "texcodec/texcodec.h"

namespace vr::texcodec {

// The ETC1S/BasisLZ codec is not part of this build yet: both directions
// report an unsupported feature rather than produce anything.
int encodeEtc1s(std::span<const uint8_t>, uint32_t, uint32_t, bool, int, bool, Etc1sEncoded&) {
    return TEXCODEC_UNSUPPORTED_FEATURE;
}

int decodeEtc1s(std::span<const uint8_t>, const Etc1sLayout&, std::vector<uint8_t>&) {
    return TEXCODEC_UNSUPPORTED_FEATURE;
}

}  // namespace vr::texcodec

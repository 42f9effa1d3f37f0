// libFuzzer entry: any bytes through the whole KTX2 reader and decoder.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "texcodec/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<TexcodecTexture> texture;
    vr::texcodec::decodeKtx2({data, size}, texture);
    return 0;
}

// libFuzzer entry: any input must end in success or a vr::Error.
#include "fuzz_gltf_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vr::test::fuzzGltfReader(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

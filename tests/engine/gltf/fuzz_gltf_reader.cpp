#include "fuzz_gltf_reader.h"

#include "engine/gltf/gltf.h"

#include "core/error.h"

#include <algorithm>
#include <array>

namespace vr::test {
namespace {

// Elements read per accessor: the first ones and those at the end; a
// declared count may be 2^62.
constexpr std::uint64_t elementsRead = 16;

template <typename Call>
void attempt(Call&& call) {
    try {
        call();
    } catch (const Error&) {
    }
}

void readElement(const gltf::Accessor& accessor, std::uint64_t i, std::size_t n) {
    std::array<float, 16> out;
    attempt([&] { gltf::readFloats(accessor, i, out.data(), n); });
    attempt([&] { gltf::readIndex(accessor, i); });
}

void readAccessor(const gltf::Accessor& accessor) {
    std::uint64_t count = std::min(accessor.count, elementsRead);
    for (std::uint64_t i = 0; i < count; ++i) readElement(accessor, i, 16);
    // Too narrow for most types, then the last element and one past it
    // (count 0 makes the last 2^64 - 1).
    readElement(accessor, 0, 3);
    readElement(accessor, accessor.count - 1, 16);
    readElement(accessor, accessor.count, 16);
}

void readEverything(const gltf::Document& doc) {
    for (const gltf::Accessor& accessor : doc.accessors) readAccessor(accessor);
    for (const gltf::Image& image : doc.images) {
        if (image.bufferView) gltf::viewBytes(doc, *image.bufferView);
        if (image.uri) gltf::decodeUri(*image.uri);
    }
    for (const gltf::Mesh& mesh : doc.meshes)
        for (const gltf::Primitive& primitive : mesh.primitives) gltf::findAttribute(primitive.attributes, "POSITION");
}

}  // namespace

void fuzzGltfReader(std::string_view bytes, const BufferFiles& files) {
    gltf::Document doc;
    try {
        doc = gltf::parse(bytes);
    } catch (const Error&) {
        return;
    }
    auto fetch = [&files](const std::string& uri, std::uint64_t) -> std::shared_ptr<const std::string> {
        auto found = files.find(uri);
        if (found == files.end()) throw Error("REFERENCE_MISSING", "External GLB buffer not catalogued");
        return found->second;
    };
    try {
        gltf::loadBuffers(doc, fetch);
    } catch (const Error&) {
        return;
    }
    // Reads run whether or not validation passes: each must stay inside its
    // data on its own.
    attempt([&] { gltf::validate(doc); });
    readEverything(doc);
}

}  // namespace vr::test

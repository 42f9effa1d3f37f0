#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vr::test {

// Builds small glTF documents and GLB files in tests. `json` is the document
// and may be edited freely; the add* calls append binary data to `bin` (each
// piece 4-byte aligned) and the views, accessors and nodes that use it.
//
//   GlbBuilder b;
//   auto position = b.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
//   auto indices = b.addIndices16({0, 1, 2});
//   b.addMeshNode({{"POSITION", position}}, indices);
//   std::string file = b.glb();
class GlbBuilder {
public:
    GlbBuilder();

    nlohmann::json json;  // starts as {"asset": {"version": "2.0"}}
    std::string bin;      // becomes buffer 0: the BIN chunk, or a data: uri

    // Appends `bytes` to `bin` and adds a buffer view over them; its index.
    std::size_t addView(std::string_view bytes, std::optional<std::uint64_t> byteStride = {});
    // An accessor of `type` over a new view of float components.
    std::size_t addFloats(const std::vector<float>& components, const std::string& type);
    std::size_t addIndices16(const std::vector<std::uint16_t>& indices);
    std::size_t addIndices32(const std::vector<std::uint32_t>& indices);
    // An accessor of any component type over a new view of raw bytes.
    std::size_t addAccessor(std::string_view bytes, std::uint32_t componentType, const std::string& type,
                            std::uint64_t count, bool normalized = false);
    // A mesh with one triangle primitive, a node showing it and, the first
    // time, a scene listing that node; returns the node's index.
    std::size_t addMeshNode(const nlohmann::json& attributes, std::optional<std::size_t> indices = {});

    // The document with buffer 0 sized to `bin` (when `bin` is not empty and
    // the document does not describe buffer 0 itself) in a GLB container.
    std::string glb() const;
    // The document as glTF JSON text, `bin` embedded as a base64 data: uri.
    std::string gltfText() const;

private:
    nlohmann::json finished(bool embedBin) const;
};

// A GLB container around any JSON text and BIN chunk, padded as writers do.
std::string glbContainer(std::string_view jsonText, std::optional<std::string_view> bin = {});

// Standard base64 with padding.
std::string base64(std::string_view bytes);

// The bytes of any trivially copyable values.
template <typename T>
std::string bytesOf(const std::vector<T>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

}  // namespace vr::test

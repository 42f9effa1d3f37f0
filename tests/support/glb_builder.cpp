/*
 * Assembles glTF documents and GLB files in memory. The typed add calls turn values into raw bytes
 * and go through addAccessor to addView, which appends to `bin`; each returns an index that later
 * calls use as a reference. Output works on a copy of the document that gets its buffer entry
 * last, so a test can produce a file, add more and produce another.
 */
#include "support/glb_builder.h"

#include <cstring>

namespace vr::test {
namespace {

using Json = nlohmann::json;

// Copies the value in the host's byte order, which on a little-endian machine is the order GLB
// uses.
void appendU32(std::string& out, std::uint32_t value) {
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

// Looking up a missing key yields null, which is turned into an array here, so the first element
// gets index 0.
std::size_t append(Json& document, const char* array, Json element) {
    Json& list = document[array];
    if (list.is_null()) list = Json::array();
    list.push_back(std::move(element));
    return list.size() - 1;
}

}  // namespace

GlbBuilder::GlbBuilder() : json({{"asset", {{"version", "2.0"}}}}) {}

std::size_t GlbBuilder::addView(std::string_view bytes, std::optional<std::uint64_t> byteStride) {
    // Padding goes in before the offset is read, so each view starts at a multiple of 4, the
    // largest glTF component size: a `bin` of 5 bytes grows to 8, one of 8 stays. The view's
    // length leaves the padding out.
    bin.resize((bin.size() + 3) / 4 * 4, '\0');
    Json view = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
    if (byteStride) view["byteStride"] = *byteStride;
    bin.append(bytes);
    return append(json, "bufferViews", std::move(view));
}

// Neither `count` nor `type` is checked against the bytes, so a test can also describe an accessor
// that does not fit its view.
std::size_t GlbBuilder::addAccessor(std::string_view bytes, std::uint32_t componentType, const std::string& type,
                                    std::uint64_t count, bool normalized) {
    Json accessor = {{"bufferView", addView(bytes)}, {"componentType", componentType}, {"count", count}, {"type", type}};
    if (normalized) accessor["normalized"] = true;
    return append(json, "accessors", std::move(accessor));
}

std::size_t GlbBuilder::addFloats(const std::vector<float>& components, const std::string& type) {
    // Components per element; a type not listed, such as "MAT4", counts as 16. Nine floats as
    // "VEC3" give a count of 3.
    std::size_t width = type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : type == "VEC4" ? 4
                        : type == "MAT2" ? 4 : type == "MAT3" ? 9 : 16;
    return addAccessor(bytesOf(components), 5126, type, components.size() / width);
}

std::size_t GlbBuilder::addIndices16(const std::vector<std::uint16_t>& indices) {
    return addAccessor(bytesOf(indices), 5123, "SCALAR", indices.size());
}

std::size_t GlbBuilder::addIndices32(const std::vector<std::uint32_t>& indices) {
    return addAccessor(bytesOf(indices), 5125, "SCALAR", indices.size());
}

std::size_t GlbBuilder::addMeshNode(const Json& attributes, std::optional<std::size_t> indices) {
    Json primitive = {{"attributes", attributes}};
    if (indices) primitive["indices"] = *indices;
    std::size_t mesh = append(json, "meshes", {{"primitives", Json::array({primitive})}});
    std::size_t node = append(json, "nodes", {{"mesh", mesh}});
    // Only the first node is put into the scene. A test that wants later nodes shown has to list
    // or parent them itself.
    if (!json.contains("scenes")) {
        append(json, "scenes", {{"nodes", Json::array({node})}});
        json["scene"] = 0;
    }
    return node;
}

Json GlbBuilder::finished(bool embedBin) const {
    Json document = json;
    // A buffer the test described itself is kept, even if its length disagrees with `bin`; an
    // empty "buffers" array counts as none. Without a uri, buffer 0 of a GLB file means the BIN
    // chunk.
    if (!bin.empty() && !(document.contains("buffers") && !document["buffers"].empty())) {
        Json buffer = {{"byteLength", bin.size()}};
        if (embedBin) buffer["uri"] = "data:application/octet-stream;base64," + base64(bin);
        document["buffers"] = Json::array({buffer});
    }
    return document;
}

std::string GlbBuilder::glb() const {
    if (bin.empty()) return glbContainer(finished(false).dump());
    return glbContainer(finished(false).dump(), bin);
}

std::string GlbBuilder::gltfText() const {
    return finished(true).dump();
}

// A missing `bin` leaves the BIN chunk out, while an empty one writes a chunk of length 0. The
// JSON text is not parsed, so malformed text can be wrapped too.
std::string glbContainer(std::string_view jsonText, std::optional<std::string_view> bin) {
    std::string json(jsonText);
    json.resize((json.size() + 3) / 4 * 4, ' ');
    std::string binary(bin.value_or(std::string_view()));
    binary.resize((binary.size() + 3) / 4 * 4, '\0');
    // The total counts the 12-byte header, 8 bytes per chunk header and the padded contents: 10
    // bytes of JSON and 5 of binary give 12 + 8 + 12 + 8 + 8 = 48.
    std::uint32_t length = static_cast<std::uint32_t>(12 + 8 + json.size() + (bin ? 8 + binary.size() : 0));
    std::string out = "glTF";
    appendU32(out, 2);
    appendU32(out, length);
    appendU32(out, static_cast<std::uint32_t>(json.size()));
    out += "JSON";
    out += json;
    if (bin) {
        appendU32(out, static_cast<std::uint32_t>(binary.size()));
        // The explicit length keeps the zero byte, which += would drop as the string's end.
        out.append("BIN\0", 4);
        out += binary;
    }
    return out;
}

std::string base64(std::string_view bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts stop bytes above 127 from being sign-extended over their neighbours. "Man"
        // becomes "TWFu".
        std::uint32_t v = std::uint8_t(bytes[i]) << 16 | std::uint8_t(bytes[i + 1]) << 8 | std::uint8_t(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += alphabet[(v >> shift) & 63];
    }
    // One leftover byte needs two characters and two pads ("M" gives "TQ=="), two need three and
    // one ("Ma" gives "TWE=").
    if (i + 1 == bytes.size()) {
        std::uint32_t v = std::uint8_t(bytes[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        std::uint32_t v = std::uint8_t(bytes[i]) << 16 | std::uint8_t(bytes[i + 1]) << 8;
        for (int shift : {18, 12, 6}) out += alphabet[(v >> shift) & 63];
        out += '=';
    }
    return out;
}

}  // namespace vr::test

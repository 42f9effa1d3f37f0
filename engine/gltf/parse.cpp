#include "engine/gltf/checked.h"
#include "engine/gltf/document_reader.h"
#include "engine/gltf/gltf.h"

#include "core/error.h"
#include "core/json_io.h"

#include <cstring>

namespace vr::gltf {
namespace {

constexpr std::uint32_t chunkJson = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t chunkBin = 0x004E4942;   // "BIN\0"
constexpr std::size_t headerSize = 12;
constexpr std::size_t chunkHeaderSize = 8;

[[noreturn]] void fail() {
    throw Error("PACKAGE_INVALID", "GLB parse failed");
}

std::uint32_t u32At(std::string_view bytes, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;  // GLB is little-endian, as is every machine we build for
}

// Whether arrays and objects nest deeper than vr::maxJsonDepth anywhere in
// the text; checked before parsing, so deep input never reaches the parser
// or the recursive copies and comparisons of the parsed value.
bool nestsTooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxJsonDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

Json parseJson(std::string_view text) {
    // Writers pad the JSON chunk with spaces, some with NULs; NUL would also
    // end the parser's input early, so one left inside is an error.
    std::size_t end = text.find_last_not_of(std::string_view(" \t\r\n\0", 5));
    text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
    if (text.find('\0') != std::string_view::npos || nestsTooDeep(text)) fail();
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) fail();
    return value;
}

struct Container {
    std::string_view json;
    std::optional<std::span<const std::uint8_t>> bin;
};

// The chunks of a GLB: JSON first, then optionally BIN; later chunks of
// other types are skipped, but every chunk must lie inside `length`.
Container glbChunks(std::string_view bytes) {
    if (bytes.size() < headerSize || u32At(bytes, 4) != 2) fail();
    std::uint64_t length = u32At(bytes, 8);
    if (length > bytes.size()) fail();
    Container container;
    std::uint64_t offset = headerSize;
    for (int chunk = 0; offset < length; ++chunk) {
        if (!fitsIn(offset, chunkHeaderSize, length)) fail();
        std::uint64_t size = u32At(bytes, offset);
        std::uint32_t type = u32At(bytes, offset + 4);
        offset += chunkHeaderSize;
        if (!fitsIn(offset, size, length)) fail();
        if (chunk == 0) {
            if (type != chunkJson) fail();
            container.json = bytes.substr(offset, size);
        } else if (chunk == 1 && type == chunkBin) {
            container.bin = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset, size);
        }
        offset += size;
    }
    if (offset == headerSize) fail();  // no JSON chunk
    return container;
}

}  // namespace

Document parse(std::string_view bytes) {
    if (bytes.substr(0, 4) != "glTF") return readDocument(parseJson(bytes));
    Container container = glbChunks(bytes);
    Document doc = readDocument(parseJson(container.json));
    doc.bin = container.bin;
    return doc;
}

}  // namespace vr::gltf

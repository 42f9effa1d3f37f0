/*
 * Gives every buffer its bytes and then points every accessor at its elements within them. Bytes
 * come from the GLB's binary chunk, an embedded data URI or the caller's fetch function. Buffers
 * hold spans: fetched and decoded bytes are kept alive by the buffer's `storage`, while a span
 * into the binary chunk depends on the memory behind `doc.bin`. Accessors that cannot be located
 * keep a null pointer, which makes later reads of them fail.
 */
#include "engine/gltf/checked.h"
#include "engine/gltf/element_layout.h"
#include "engine/gltf/gltf.h"

#include "core/error.h"

#include <exception>

namespace vr::gltf {
namespace {

[[noreturn]] void fail() {
    throw Error("PACKAGE_INVALID", "GLB buffers/validation failed");
}

// Returns -1 for anything but a hex digit, which `decodeUri` uses to recognise a broken escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Covers the standard alphabet only: '-', '_', white space and an '=' inside the text all give -1.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The first `byteLength` bytes the base64 text encodes. The text must hold
// them: its length bounds what it can decode, so a huge declared length
// fails before anything is allocated.
std::string decodeBase64(std::string_view text, std::uint64_t byteLength) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // A single leftover character carries 6 bits, too few for a byte, so no valid text has this
    // length.
    if (text.size() % 4 == 1) fail();
    // Four characters make 3 bytes, and a rest of 2 or 3 adds 1 or 2. Seven characters give 1 * 3
    // + 2 = 5.
    std::uint64_t decodable = text.size() / 4 * 3 + (text.size() % 4 == 0 ? 0 : text.size() % 4 - 1);
    if (decodable < byteLength) fail();
    std::string bytes;
    bytes.reserve(byteLength);
    std::uint32_t bits = 0;
    int pending = 0;
    for (char c : text) {
        int value = base64Value(c);
        if (value < 0) fail();
        // Old bits may run off the top, as only the lowest `pending` ones are still needed. For
        // "TW" the values 19 and 22 make 1238 with 12 bits pending; shifting right by 4 gives 77,
        // the letter M.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            // Surplus bytes are dropped, but the loop goes on, so an invalid character after the
            // wanted length still fails.
            if (bytes.size() < byteLength) bytes.push_back(static_cast<char>((bits >> pending) & 0xFF));
        }
    }
    return bytes;
}

// "data:[<media type>][;base64],<data>"; only base64 data is accepted.
std::string decodeDataUri(std::string_view uri, std::uint64_t byteLength) {
    std::size_t comma = uri.find(',');
    if (comma == std::string_view::npos) fail();
    std::string_view header = uri.substr(0, comma);
    // The length test comes first because `header.size() - 7` would wrap for a shorter header.
    if (header.size() < 7 || header.substr(header.size() - 7) != ";base64") fail();
    return decodeBase64(uri.substr(comma + 1), byteLength);
}

// Data longer than declared is cut to `byteLength`; shorter data fails.
void useBytes(Buffer& buffer, SharedBytes shared) {
    if (shared.owner == nullptr || shared.bytes.size() < buffer.byteLength) fail();
    // Moving the owner does not move the bytes, so `shared.bytes` is still valid on the next line.
    buffer.storage = std::move(shared.owner);
    buffer.data = std::span(reinterpret_cast<const std::uint8_t*>(shared.bytes.data()), buffer.byteLength);
    buffer.loaded = true;
}

void loadBuffer(Document& doc, Index index, const FetchBuffer& fetch) {
    Buffer& buffer = doc.buffers[index];
    if (!buffer.uri) {
        // Only the first buffer may live in the GLB's BIN chunk.
        if (index != 0 || !doc.bin) return;
        // The chunk may be longer than the buffer, since GLB pads it to a multiple of 4, so only a
        // shorter one fails.
        if (doc.bin->size() < buffer.byteLength) fail();
        buffer.data = doc.bin->first(buffer.byteLength);
        buffer.loaded = true;
        return;
    }
    const std::string& uri = *buffer.uri;
    if (uri.starts_with("data:")) {
        useBytes(buffer, std::make_shared<const std::string>(decodeDataUri(uri, buffer.byteLength)));
        return;
    }
    // Absolute addresses are refused; the remaining URIs are percent-decoded and left to `fetch`.
    if (uri.find("://") != std::string::npos) fail();
    SharedBytes bytes;
    try {
        bytes = fetch(decodeUri(uri), buffer.byteLength);
    } catch (const std::exception&) {
        // Whatever standard exception `fetch` throws becomes the common buffer error, and its own
        // message is dropped.
        fail();
    }
    useBytes(buffer, std::move(bytes));
}

// Where an accessor's elements lie: from its first byte to the end of its
// view, all inside the loaded data. Nothing when any part is missing or out
// of range (validation reports the range; reads then fail).
void locateElements(const Document& doc, Accessor& accessor) {
    // Cleared first, so each early return below leaves the accessor unreadable and not pointing at
    // older data.
    accessor.data = nullptr;
    accessor.dataSize = 0;
    if (!accessor.bufferView) return;
    auto bytes = viewBytes(doc, *accessor.bufferView);
    // An offset equal to the view's size passes with 0 bytes left, so reads fail later; a larger
    // one would wrap the subtraction below.
    if (!bytes || accessor.byteOffset > bytes->size()) return;
    accessor.data = bytes->data() + accessor.byteOffset;
    accessor.dataSize = bytes->size() - accessor.byteOffset;
    accessor.stride = elementStride(accessor, doc.bufferViews[*accessor.bufferView]);
}

}  // namespace

void loadBuffers(Document& doc, const FetchBuffer& fetch) {
    // All buffers come first because locating an accessor needs the loaded bytes of its view. A
    // buffer that fails ends the call before any accessor is located.
    for (Index i = 0; i < doc.buffers.size(); ++i) loadBuffer(doc, i, fetch);
    for (Accessor& accessor : doc.accessors) locateElements(doc, accessor);
}

std::optional<std::span<const std::uint8_t>> viewBytes(const Document& doc, Index bufferView) {
    if (bufferView >= doc.bufferViews.size()) return std::nullopt;
    const BufferView& view = doc.bufferViews[bufferView];
    const Buffer& buffer = doc.buffers[view.buffer];
    // A buffer left without bytes by `loadBuffer` is not an error there; its views simply yield
    // nothing here.
    if (!buffer.loaded || !fitsIn(view.byteOffset, view.byteLength, buffer.data.size())) return std::nullopt;
    return buffer.data.subspan(view.byteOffset, view.byteLength);
}

std::string decodeUri(std::string_view uri) {
    std::string decoded;
    decoded.reserve(uri.size());
    for (std::size_t i = 0; i < uri.size(); ++i) {
        // Needs two hex digits after the percent sign; otherwise the sign is copied as it is.
        // "a%20b" becomes "a b", while "50%" and "%zz" stay unchanged.
        if (uri[i] == '%' && i + 2 < uri.size() && hexValue(uri[i + 1]) >= 0 && hexValue(uri[i + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hexValue(uri[i + 1]) * 16 + hexValue(uri[i + 2])));
            // Skips the two digits, so decoded text is not decoded again: "%2541" gives "%41".
            i += 2;
        } else {
            decoded.push_back(uri[i]);
        }
    }
    return decoded;
}

}  // namespace vr::gltf

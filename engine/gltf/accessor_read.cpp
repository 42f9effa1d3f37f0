/*
 * Reads elements of glTF accessors as floats or as unsigned indices, checking bounds before
 * touching the data. Single-element reads throw on failure, while range reads return false and
 * leave the output as it was. Both rely on the data pointer, size and stride that `loadBuffers`
 * sets, so buffers must be loaded first. An accessor without a buffer view reads as zeros, and
 * sparse accessors are refused on every path.
 */
#include "engine/gltf/checked.h"
#include "engine/gltf/element_layout.h"
#include "engine/gltf/gltf.h"

#include "core/error.h"

#include <algorithm>
#include <cstring>

namespace vr::gltf {
namespace {

// The single-element readers and `component` end here on any failure, so callers cannot tell the
// causes apart.
[[noreturn]] void fail() {
    throw Error("PACKAGE_INVALID", "Accessor read failed");
}

// Rows of one matrix column, or 0 for the vector and scalar types.
std::uint32_t matrixRows(AccessorType type) {
    // glTF matrices are square, so callers use this number as the column count too.
    switch (type) {
        case AccessorType::Mat2: return 2;
        case AccessorType::Mat3: return 3;
        case AccessorType::Mat4: return 4;
        default: return 0;
    }
}

// Copying avoids a misaligned read, since an element may start at any byte address. The bytes are
// taken in host order, which matches glTF's little-endian data on little-endian hosts.
template <typename T>
T load(const std::uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Converts one stored number to float. Normalized integers are divided by their type's largest
// value, so unsigned types land in [0, 1] and signed ones in [-1, 1]; the flag has no effect on
// floats.
float component(const std::uint8_t* bytes, std::uint32_t componentType, bool normalized) {
    switch (componentType) {
        case componentFloat: return load<float>(bytes);
        case componentByte: {
            float v = load<std::int8_t>(bytes);
            // The signed range has one more negative value: -128 / 127 is about -1.008 and is
            // raised to -1, so -128 and -127 give the same result.
            return normalized ? std::max(v / 127.0f, -1.0f) : v;
        }
        case componentUnsignedByte: {
            float v = load<std::uint8_t>(bytes);
            return normalized ? v / 255.0f : v;
        }
        case componentShort: {
            float v = load<std::int16_t>(bytes);
            return normalized ? std::max(v / 32767.0f, -1.0f) : v;
        }
        case componentUnsignedShort: {
            float v = load<std::uint16_t>(bytes);
            return normalized ? v / 65535.0f : v;
        }
        case componentUnsignedInt: {
            // A float holds whole numbers exactly only up to 2^24, so 16777217 becomes 16777216.
            // Indices therefore have integer readers of their own.
            float v = static_cast<float>(load<std::uint32_t>(bytes));
            return normalized ? v / 4294967295.0f : v;
        }
        default: fail();
    }
}

// Whether elements [first, first + count), count ≥ 1, pass every check that
// reading them needs; the last one passing means every one does.
bool elementsInData(const Accessor& accessor, std::uint64_t first, std::uint64_t count) {
    // `first` is compared before the subtraction, which would otherwise wrap below zero. Once this
    // passes, `first + count - 1` is at most `accessor.count - 1` and cannot overflow.
    if (accessor.sparse || accessor.data == nullptr || first >= accessor.count || count > accessor.count - first)
        return false;
    std::uint64_t size = elementSize(accessor.type, accessor.componentType);
    // Only the final element needs its full size, not a full stride. With stride 16, size 12,
    // first 2 and count 3, the offset is 64 and the data must reach byte 76.
    auto offset = checkedMul(first + count - 1, accessor.stride);
    // Size 0 stands for an unknown type or component type and is refused, as it would otherwise
    // fit anywhere.
    return size != 0 && offset && fitsIn(*offset, size, accessor.dataSize);
}

// The bytes of element `i`, after every check that reading it needs.
const std::uint8_t* elementBytes(const Accessor& accessor, std::uint64_t i) {
    // The check has also proved that `i * stride` does not overflow, so the plain product below is
    // exact.
    if (!elementsInData(accessor, i, 1)) fail();
    return accessor.data + i * accessor.stride;
}

// Elements of a view-less accessor read as zeros, but only elements that exist.
bool viewlessElementsExist(const Accessor& accessor, std::uint64_t first, std::uint64_t count) {
    // Sparse accessors are excluded because their replacement values would make plain zeros wrong.
    // The order of the comparisons again keeps the subtraction from wrapping.
    return !accessor.sparse && first < accessor.count && count <= accessor.count - first;
}

// Signed, float and non-scalar accessors are turned away here, which lets the index readers treat
// whatever is neither byte nor short as 32-bit.
bool unsignedIndexAccessor(const Accessor& accessor) {
    const std::uint32_t type = accessor.componentType;
    return accessor.type == AccessorType::Scalar &&
           (type == componentUnsignedByte || type == componentUnsignedShort || type == componentUnsignedInt);
}

}  // namespace

// Returns 0 for an unknown type, which the float readers take as a reason to refuse the accessor.
std::uint32_t componentCount(AccessorType type) {
    switch (type) {
        case AccessorType::Scalar: return 1;
        case AccessorType::Vec2: return 2;
        case AccessorType::Vec3: return 3;
        case AccessorType::Vec4: return 4;
        case AccessorType::Mat2: return 4;
        case AccessorType::Mat3: return 9;
        case AccessorType::Mat4: return 16;
        case AccessorType::Unknown: return 0;
    }
    return 0;
}

// An unknown component type gives 0, which makes `elementSize` 0 as well and so fails the bounds
// check.
std::uint32_t componentSize(std::uint32_t componentType) {
    switch (componentType) {
        case componentByte:
        case componentUnsignedByte: return 1;
        case componentShort:
        case componentUnsignedShort: return 2;
        case componentUnsignedInt:
        case componentFloat: return 4;
        default: return 0;
    }
}

// Bytes from an element's first component to its end, including the padding of matrix columns.
std::uint64_t elementSize(AccessorType type, std::uint32_t componentType) {
    std::uint64_t size = componentSize(componentType);
    std::uint32_t rows = matrixRows(type);
    if (rows == 0) return size * componentCount(type);
    // Rounds a column up to a multiple of 4. A Mat3 of bytes has 3-byte columns stored in 4, so it
    // takes 12 bytes and not 9; with shorts, 6 becomes 8 and the matrix takes 24.
    std::uint64_t column = (rows * size + 3) / 4 * 4;
    return column * rows;
}

// A view stride of 0 means that elements follow each other directly, one element size apart.
std::uint64_t elementStride(const Accessor& accessor, const BufferView& view) {
    return view.byteStride != 0 ? view.byteStride : elementSize(accessor.type, accessor.componentType);
}

namespace {

// Where each component of an element lies: matrix columns start on 4-byte boundaries.
struct ComponentLayout {
    // `column` is computed from `rows` and `size`, so it must stay declared after them: members
    // are initialized in declaration order, whatever the order of this list.
    explicit ComponentLayout(const Accessor& accessor)
        : components(componentCount(accessor.type)),
          size(componentSize(accessor.componentType)),
          rows(matrixRows(accessor.type)),
          column(rows == 0 ? 0 : (rows * size + 3) / 4 * 4) {}

    // The `components` values of a checked element, then zeros up to `n`.
    void read(const Accessor& accessor, const std::uint8_t* element, float* out, std::size_t n) const {
        for (std::uint32_t c = 0; c < components; ++c) {
            // Matrix components are numbered column by column. For component 5 of a Mat3 of bytes
            // this gives column 1, row 2: 1 * 4 + 2 = offset 6, where tight packing would give 5.
            std::uint64_t offset = rows == 0 ? std::uint64_t{c} * size : c / rows * column + c % rows * size;
            out[c] = component(element + offset, accessor.componentType, accessor.normalized);
        }
        // Needs `components` to be at most `n`, which both callers have checked.
        std::fill(out + components, out + n, 0.0f);
    }

    std::uint32_t components, size, rows;
    std::uint64_t column;
};

}  // namespace

// Writes exactly `n` floats to `out` or throws. An element with more than `n` components is
// refused, not cut short.
void readFloats(const Accessor& accessor, std::uint64_t i, float* out, std::size_t n) {
    std::uint32_t components = componentCount(accessor.type);
    if (components == 0 || components > n) fail();
    if (!accessor.bufferView) {
        std::fill(out, out + n, 0.0f);
        if (!viewlessElementsExist(accessor, i, 1)) fail();
        return;
    }
    // Cleared before the bounds check, so `out` holds zeros if that check throws.
    std::fill(out, out + n, 0.0f);
    ComponentLayout(accessor).read(accessor, elementBytes(accessor, i), out, n);
}

// Writes `count * n` floats, `n` for each element. Every check precedes the first write, which is
// why a false result leaves `out` unchanged.
bool readFloatElements(const Accessor& accessor, std::uint64_t first, std::uint64_t count, float* out, std::size_t n) {
    // An empty range succeeds whatever the accessor is like, and must be settled here because the
    // bounds check needs at least one element.
    if (count == 0) return true;
    std::uint32_t components = componentCount(accessor.type);
    if (components == 0 || components > n) return false;
    if (!accessor.bufferView) {
        if (!viewlessElementsExist(accessor, first, count)) return false;
        std::fill(out, out + count * n, 0.0f);
        return true;
    }
    if (!elementsInData(accessor, first, count)) return false;
    const std::uint8_t* element = accessor.data + first * accessor.stride;
    // Integers need converting and matrices may have padded columns, so both go through the
    // layout, which is worked out once for the whole range.
    if (accessor.componentType != componentFloat || matrixRows(accessor.type) != 0) {
        const ComponentLayout layout(accessor);
        for (std::uint64_t i = 0; i < count; ++i, element += accessor.stride, out += n)
            layout.read(accessor, element, out, n);
        return true;
    }
    // Plain float vectors, the common case, are copied as they lie.
    for (std::uint64_t i = 0; i < count; ++i, element += accessor.stride, out += n) {
        // Gives the same values as the general path, since floats ignore the normalized flag. A
        // Vec3 read with `n` = 4 copies 12 bytes and sets the fourth float to 0; the stride skips
        // any bytes between elements.
        std::memcpy(out, element, components * sizeof(float));
        std::fill(out + components, out + n, 0.0f);
    }
    return true;
}

// The range form of `readIndex`: values stay integers throughout and are widened to 32 bits. A
// false result leaves `out` unchanged.
bool readIndexElements(const Accessor& accessor, std::uint64_t first, std::uint64_t count, std::uint32_t* out) {
    if (count == 0) return true;
    if (!unsignedIndexAccessor(accessor)) return false;
    if (!accessor.bufferView) {
        if (!viewlessElementsExist(accessor, first, count)) return false;
        std::fill(out, out + count, 0u);
        return true;
    }
    if (!elementsInData(accessor, first, count)) return false;
    const std::uint8_t* element = accessor.data + first * accessor.stride;
    const std::uint64_t stride = accessor.stride;
    // The type is chosen once, outside the loops. The default can only be unsigned int, as other
    // types were refused above.
    switch (accessor.componentType) {
        case componentUnsignedByte:
            for (std::uint64_t i = 0; i < count; ++i) out[i] = load<std::uint8_t>(element + i * stride);
            break;
        case componentUnsignedShort:
            for (std::uint64_t i = 0; i < count; ++i) out[i] = load<std::uint16_t>(element + i * stride);
            break;
        default:
            for (std::uint64_t i = 0; i < count; ++i) out[i] = load<std::uint32_t>(element + i * stride);
    }
    return true;
}

// Throws where `readIndexElements` would return false. An existing element of a view-less accessor
// is index 0.
std::uint32_t readIndex(const Accessor& accessor, std::uint64_t i) {
    if (!unsignedIndexAccessor(accessor)) fail();
    std::uint32_t type = accessor.componentType;
    if (!accessor.bufferView) {
        if (!viewlessElementsExist(accessor, i, 1)) fail();
        return 0;
    }
    const std::uint8_t* element = elementBytes(accessor, i);
    if (type == componentUnsignedByte) return load<std::uint8_t>(element);
    if (type == componentUnsignedShort) return load<std::uint16_t>(element);
    return load<std::uint32_t>(element);
}

// The first exact, case-sensitive match wins. The accessor index is returned as stored, without a
// check against the document.
std::optional<Index> findAttribute(const std::vector<Attribute>& attributes, std::string_view name) {
    for (const Attribute& attribute : attributes)
        if (attribute.name == name) return attribute.accessor;
    return std::nullopt;
}

}  // namespace vr::gltf

// Reading accessor elements: conversions, layouts and the reads that fail.
#include "documents.h"

#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vr::gltf {
namespace {

using test::expectError;
using test::GlbBuilder;
using Json = nlohmann::json;

void expectReadFails(const std::function<void()>& read) {
    expectError(read, "PACKAGE_INVALID", "Accessor read failed");
}

// The document of `b` with its buffers loaded but not validated, so reads
// meet whatever the accessors declare.
std::unique_ptr<test::LoadedGlb> loaded(const GlbBuilder& b) {
    auto result = std::make_unique<test::LoadedGlb>();
    // The bytes are stored first and parsed from there, so anything in the document that refers to
    // them stays good as long as the result lives.
    result->bytes = b.glb();
    result->doc = parse(result->bytes);
    // No fetch function is given, so the buffers must come from the GLB itself.
    loadBuffers(result->doc, nullptr);
    return result;
}

std::vector<float> floatsAt(const Accessor& accessor, std::uint64_t i, std::size_t n) {
    // Filled with 99 so that a component the read leaves untouched shows up instead of passing for
    // a zero.
    std::vector<float> out(n, 99.0f);
    readFloats(accessor, i, out.data(), n);
    return out;
}

TEST(GltfRead, ComponentConversions) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t componentType;
        bool normalized;
        float expected;
    };
    // The bytes of the value as it lies in memory. The argument's type must match the row's
    // component type, since its size becomes the element's size.
    auto raw = [](auto value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); };
    // Normalized signed values divide by the largest positive value and clamp: -128 / 127 is about
    // -1.008 and becomes -1, while -64 gives -64 / 127. Unsigned ones divide by their maximum, so
    // 51 / 255 is 0.2. The unsigned int is a multiple of 256, the float spacing at that size, so
    // it converts exactly.
    const std::vector<Case> cases = {
        {"float", raw(1.5f), componentFloat, false, 1.5f},
        {"float, normalized ignored", raw(-3.0f), componentFloat, true, -3.0f},
        {"byte", raw(std::int8_t{-128}), componentByte, false, -128.0f},
        {"byte normalized", raw(std::int8_t{127}), componentByte, true, 1.0f},
        {"byte normalized clamps at -1", raw(std::int8_t{-128}), componentByte, true, -1.0f},
        {"byte normalized", raw(std::int8_t{-64}), componentByte, true, -64.0f / 127.0f},
        {"unsigned byte", raw(std::uint8_t{200}), componentUnsignedByte, false, 200.0f},
        {"unsigned byte normalized", raw(std::uint8_t{51}), componentUnsignedByte, true, 51.0f / 255.0f},
        {"short normalized clamps at -1", raw(std::int16_t{-32768}), componentShort, true, -1.0f},
        {"short normalized", raw(std::int16_t{16384}), componentShort, true, 16384.0f / 32767.0f},
        {"unsigned short", raw(std::uint16_t{65535}), componentUnsignedShort, false, 65535.0f},
        {"unsigned short normalized", raw(std::uint16_t{65535}), componentUnsignedShort, true, 1.0f},
        {"unsigned int", raw(std::uint32_t{4000000000u}), componentUnsignedInt, false, 4000000000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlbBuilder b;
        b.addAccessor(c.bytes, c.componentType, "SCALAR", 1, c.normalized);
        auto file = loaded(b);
        EXPECT_EQ(floatsAt(file->doc.accessors[0], 0, 1), std::vector<float>{c.expected});
    }
}

TEST(GltfRead, NaNAndInfinityPassThrough) {
    GlbBuilder b;
    // The values go in as binary floats, since JSON numbers cannot express them.
    b.addFloats({NAN, INFINITY}, "VEC2");
    auto file = loaded(b);
    std::vector<float> values = floatsAt(file->doc.accessors[0], 0, 2);
    EXPECT_TRUE(std::isnan(values[0]));
    EXPECT_TRUE(std::isinf(values[1]));
}

TEST(GltfRead, StrideAndRemainingZeros) {
    GlbBuilder b;
    // Interleaved: position (3 floats) then a float pad, 16 bytes apart.
    b.addView(test::bytesOf(std::vector<float>{1, 2, 3, -1, 4, 5, 6, -1}), 16);
    // Both accessors share the view. Element 1 of the first starts at byte 16, and element 1 of
    // the second at 12 + 16 = 28, which is the last -1.
    b.json["accessors"] = Json::array({{{"bufferView", 0}, {"componentType", 5126}, {"count", 2}, {"type", "VEC3"}},
                                       {{"bufferView", 0}, {"byteOffset", 12}, {"componentType", 5126},
                                        {"count", 2}, {"type", "SCALAR"}}});
    auto file = loaded(b);
    validate(file->doc);
    EXPECT_EQ(floatsAt(file->doc.accessors[0], 1, 3), (std::vector<float>{4, 5, 6}));
    // Asking for more components than the type has is allowed: the fourth value is written as 0,
    // not left at the 99 from floatsAt.
    EXPECT_EQ(floatsAt(file->doc.accessors[0], 1, 4), (std::vector<float>{4, 5, 6, 0}));
    EXPECT_EQ(floatsAt(file->doc.accessors[1], 1, 1), std::vector<float>{-1});
}

// Matrix columns of 1- and 2-byte components start on 4-byte boundaries.
TEST(GltfRead, MatrixColumnPadding) {
    struct Case {
        const char* type;
        std::uint32_t componentType;
        std::string bytes;  // one element, with the padding as 0xEE bytes
        std::vector<float> expected;
    };
    auto shorts = [](std::vector<std::uint16_t> v) { return test::bytesOf(v); };
    const std::string pad(1, '\xEE');
    // Column sizes round up to four bytes: a MAT3 of bytes takes 3 x 4 = 12 bytes and one of
    // shorts 3 x 8 = 24. MAT2 of shorts and MAT4 of bytes have 4-byte columns already, so they
    // carry no padding. A read that missed the padding would return the 0xEE filler as values.
    const std::vector<Case> cases = {
        {"MAT2", componentUnsignedByte, std::string("\x01\x02", 2) + pad + pad + "\x03\x04" + pad + pad, {1, 2, 3, 4}},
        {"MAT3", componentUnsignedByte,
         std::string("\x01\x02\x03", 3) + pad + "\x04\x05\x06" + pad + "\x07\x08\x09" + pad,
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"MAT3", componentShort, shorts({1, 2, 3, 0xEEEE, 4, 5, 6, 0xEEEE, 7, 8, 9, 0xEEEE}),
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"MAT2", componentUnsignedShort, shorts({1, 2, 3, 4}), {1, 2, 3, 4}},
        {"MAT4", componentUnsignedByte,
         std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.componentType));
        GlbBuilder b;
        // Two elements, so the second one proves the element size too.
        b.addAccessor(c.bytes + c.bytes, c.componentType, c.type, 2);
        auto file = loaded(b);
        validate(file->doc);
        // floatsAt returns n values by itself, so what this shows is that asking for 16 does not
        // fail on a smaller matrix.
        EXPECT_EQ(floatsAt(file->doc.accessors[0], 1, 16).size(), 16u);
        std::vector<float> values = floatsAt(file->doc.accessors[0], 1, c.expected.size());
        EXPECT_EQ(values, c.expected);
    }
}

TEST(GltfRead, AccessorWithoutViewReadsZeros) {
    GlbBuilder b;
    // Without a bufferView glTF defines the elements as zeros. 2^62 elements of 12 bytes exceed 64
    // bits, so neither validation nor a read may depend on that byte size.
    b.json["accessors"] = Json::array(
        {{{"componentType", 5126}, {"count", 4611686018427387904ull}, {"type", "VEC3"}},
         {{"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}}});
    auto file = loaded(b);
    validate(file->doc);
    EXPECT_EQ(floatsAt(file->doc.accessors[0], 4611686018427387903ull, 4), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(readIndex(file->doc.accessors[1], 2), 0u);
    expectReadFails([&] { floatsAt(file->doc.accessors[0], 4611686018427387904ull, 3); });
    expectReadFails([&] { readIndex(file->doc.accessors[1], 3); });
}

TEST(GltfRead, Indices) {
    GlbBuilder b;
    // 0xFF must come back as 255, not as -1 widened from a signed char.
    b.addAccessor(std::string("\x07\xff", 2), componentUnsignedByte, "SCALAR", 2);
    b.addIndices16({65535, 3});
    b.addIndices32({4294967295u, 5});
    auto file = loaded(b);
    EXPECT_EQ(readIndex(file->doc.accessors[0], 1), 255u);
    EXPECT_EQ(readIndex(file->doc.accessors[1], 0), 65535u);
    EXPECT_EQ(readIndex(file->doc.accessors[2], 0), 4294967295u);
    EXPECT_EQ(readIndex(file->doc.accessors[2], 1), 5u);
}

// Every failing read, on an accessor that validation may not have seen:
// each read is bounded by the accessor and by the data actually there.
TEST(GltfRead, FailingReads) {
    GlbBuilder b = test::richDocument();
    // One index and one VEC3 value, enough for the sparse count of 1 below. The sparse part is
    // well formed, so the reads are refused because the accessor is sparse.
    std::size_t sparseIndices = b.addView(std::string(1, '\0'));
    std::size_t sparseValues = b.addView(std::string(12, '\0'));
    auto accessor = [&](Json value) {
        b.json["accessors"].push_back(std::move(value));
        return b.json["accessors"].size() - 1;
    };
    std::size_t sparse = accessor({{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"},
                                   {"sparse", {{"count", 1},
                                               {"indices", {{"bufferView", sparseIndices}, {"componentType", 5121}}},
                                               {"values", {{"bufferView", sparseValues}}}}}});
    std::size_t sparseWithoutView = accessor({{"componentType", 5126}, {"count", 3}, {"type", "VEC3"},
                                              {"sparse", b.json["accessors"][sparse]["sparse"]}});
    // The count of 1000 lets index 999 through, so the refusal has to come from the bytes that
    // exist.
    std::size_t pastItsView = accessor({{"bufferView", 0}, {"componentType", 5126}, {"count", 1000}, {"type", "VEC3"}});
    // 2^64 - 1 plus the element's 12 bytes wraps to 11, which would look like a place inside the
    // view.
    std::size_t offsetNear2to64 = accessor({{"bufferView", 0}, {"byteOffset", 18446744073709551615ull},
                                            {"componentType", 5126}, {"count", 1}, {"type", "VEC3"}});
    std::size_t unknownComponent = accessor({{"bufferView", 0}, {"componentType", 1234}, {"count", 1}, {"type", "VEC3"}});
    std::size_t unknownType = accessor({{"bufferView", 0}, {"componentType", 5126}, {"count", 1}, {"type", "VEC7"}});
    std::size_t empty = accessor({{"bufferView", 0}, {"componentType", 5126}, {"count", 0}, {"type", "VEC3"}});
    std::size_t hugeStride = accessor({{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}});
    // Element 2 would start at 2 x 2^62 = 2^63, far past the data, while element 0 stays at offset
    // 0. The other accessors on this view get the same stride.
    b.json["bufferViews"][0]["byteStride"] = 4611686018427387904ull;  // also the POSITION view
    auto file = loaded(b);
    const auto& accessors = file->doc.accessors;

    struct Case {
        const char* name;
        std::function<void()> read;
    };
    // Accessor 5 has four components, so room for 3 is refused rather than filled with a part.
    // Accessor 7 has two key times, making index 2 the first invalid one. The unknown type is read
    // with room for 16 values, the most a type can have, so the width cannot be the reason.
    const std::vector<Case> cases = {
        {"sparse", [&] { floatsAt(accessors[sparse], 0, 3); }},
        {"sparse without view", [&] { floatsAt(accessors[sparseWithoutView], 0, 3); }},
        {"sparse indices", [&] { readIndex(accessors[sparseWithoutView], 0); }},
        {"more components than asked", [&] { floatsAt(accessors[5], 0, 3); }},
        {"index at the count", [&] { floatsAt(accessors[7], 2, 1); }},
        {"count 0", [&] { floatsAt(accessors[empty], 0, 3); }},
        {"past the view and data", [&] { floatsAt(accessors[pastItsView], 999, 3); }},
        {"offset near 2^64", [&] { floatsAt(accessors[offsetNear2to64], 0, 3); }},
        {"stride overflowing", [&] { floatsAt(accessors[hugeStride], 2, 3); }},
        {"unknown component type", [&] { floatsAt(accessors[unknownComponent], 0, 3); }},
        {"unknown type", [&] { floatsAt(accessors[unknownType], 0, 16); }},
        {"float indices", [&] { readIndex(accessors[7], 0); }},
        {"vector indices", [&] { readIndex(accessors[4], 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectReadFails(c.read);
    }
    // The stride alone does no harm: element 0 needs no multiple of it and still reads the first
    // position.
    EXPECT_EQ(floatsAt(accessors[hugeStride], 0, 3), (std::vector<float>{0, 0, 0}));
}

}  // namespace
}  // namespace vr::gltf

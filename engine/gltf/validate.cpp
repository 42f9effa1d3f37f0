/*
 * Checks a parsed document's byte ranges, element counts and node hierarchy against each other
 * before its elements are read. The passes run from storage upwards: views against buffers,
 * accessors against views, then meshes, nodes and animations, so a later pass can build on what an
 * earlier one established. A broken rule ends the run with one and the same error, and the
 * document is never changed. References are used as array positions without a range test, because
 * parse has already refused those out of range. Index values can be compared with their limits
 * once loadBuffers has supplied the bytes.
 */
#include "engine/gltf/checked.h"
#include "engine/gltf/element_layout.h"
#include "engine/gltf/gltf.h"

#include "core/error.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vr::gltf {
namespace {

[[noreturn]] void fail() {
    throw Error("PACKAGE_INVALID", "GLB buffers/validation failed");
}

void check(bool condition) {
    if (!condition) fail();
}

bool unsignedIndexType(std::uint32_t componentType) {
    return componentType == componentUnsignedByte || componentType == componentUnsignedShort ||
           componentType == componentUnsignedInt;
}

void checkBufferViews(const Document& doc) {
    for (const BufferView& view : doc.bufferViews)
        check(fitsIn(view.byteOffset, view.byteLength, doc.buffers[view.buffer].byteLength));
}

// `count` elements of `size` bytes, `stride` apart, from `offset` of a view
// of `viewLength` bytes.
bool elementsFit(std::uint64_t offset, std::uint64_t count, std::uint64_t stride, std::uint64_t size,
                 std::uint64_t viewLength) {
    // Handled apart because count - 1 would wrap to 2^64 - 1. An empty range may start exactly at
    // the end of the view.
    if (count == 0) return offset <= viewLength;
    // The last element needs its own size but no full stride after it. With offset 4, count 3,
    // stride 16 and size 12, it starts at 36 and ends at 48, so a view of 48 bytes is enough.
    auto last = checkedMul(count - 1, stride);
    auto start = last ? checkedAdd(offset, *last) : std::nullopt;
    return start && fitsIn(*start, size, viewLength);
}

// Reads sparse index `k` when the indices' buffer holds data.
std::optional<std::uint32_t> sparseIndex(const Document& doc, const AccessorSparse& sparse, std::uint64_t k) {
    auto bytes = viewBytes(doc, sparse.indicesBufferView);
    if (!bytes) return std::nullopt;
    std::uint32_t size = componentSize(sparse.indicesComponentType);
    const std::uint8_t* at = bytes->data() + sparse.indicesByteOffset + k * size;  // inside: checked below
    if (size == 1) return *at;
    if (size == 2) {
        std::uint16_t value;
        // Copied rather than read through a cast pointer, since the byte offset need not be
        // aligned for the type.
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void checkSparse(const Document& doc, const Accessor& accessor) {
    const AccessorSparse& sparse = *accessor.sparse;
    // The component type is settled first, so that indexSize below is 1, 2 or 4 and never 0.
    check(sparse.count <= accessor.count && unsignedIndexType(sparse.indicesComponentType));
    std::uint64_t indexSize = componentSize(sparse.indicesComponentType);
    // Sparse indices and values are tightly packed, so the element size also serves as the stride.
    // This must pass before sparseIndex does its pointer arithmetic.
    check(elementsFit(sparse.indicesByteOffset, sparse.count, indexSize, indexSize,
                      doc.bufferViews[sparse.indicesBufferView].byteLength));
    std::uint64_t valueSize = elementSize(accessor.type, accessor.componentType);
    check(elementsFit(sparse.valuesByteOffset, sparse.count, valueSize, valueSize,
                      doc.bufferViews[sparse.valuesBufferView].byteLength));
    for (std::uint64_t k = 0; k < sparse.count; ++k) {
        auto index = sparseIndex(doc, sparse, k);
        // All the indices share one view, so if its bytes are missing for one they are missing for
        // the rest.
        if (!index) break;
        check(*index < accessor.count);
    }
}

void checkAccessors(const Document& doc) {
    for (const Accessor& accessor : doc.accessors) {
        std::uint64_t size = elementSize(accessor.type, accessor.componentType);
        // Size 0 marks an unknown type or component type. It is refused even without a buffer
        // view, and checkSparse relies on that for its value size.
        check(size != 0);
        if (accessor.bufferView) {
            const BufferView& view = doc.bufferViews[*accessor.bufferView];
            check(elementsFit(accessor.byteOffset, accessor.count, elementStride(accessor, view), size,
                              view.byteLength));
        }
        if (accessor.sparse) checkSparse(doc, accessor);
    }
}

// The element count shared by every attribute of a primitive and its targets.
std::uint64_t vertexCount(const Document& doc, const Primitive& primitive) {
    // Must come before front(), which needs at least one attribute.
    check(!primitive.attributes.empty());
    std::uint64_t count = doc.accessors[primitive.attributes.front().accessor].count;
    for (const Attribute& attribute : primitive.attributes) check(doc.accessors[attribute.accessor].count == count);
    for (const auto& target : primitive.targets)
        for (const Attribute& attribute : target) check(doc.accessors[attribute.accessor].count == count);
    return count;
}

// The largest index of each index accessor, found once: one accessor may
// serve many primitives.
class LargestIndex {
public:
    explicit LargestIndex(const Document& doc) : doc_(doc), largest_(doc.accessors.size()) {}

    // Nothing when the indices' bytes are absent; those fail when read.
    std::optional<std::uint32_t> of(Index accessor) {
        const Accessor& indices = doc_.accessors[accessor];
        if (indices.sparse || indices.data == nullptr) return std::nullopt;
        // An empty slot means not scanned yet, which a stored largest index of 0 does not.
        if (!largest_[accessor]) {
            std::uint32_t largest = 0;
            std::array<std::uint32_t, 4096> block;
            for (std::uint64_t first = 0; first < indices.count; first += block.size()) {
                // The last block may be short: 10000 indices are read as 4096, 4096 and 1808. The
                // maximum is taken over this length alone, as the rest of the block holds older or
                // unset values.
                const std::uint64_t length = std::min<std::uint64_t>(block.size(), indices.count - first);
                if (readIndexElements(indices, first, length, block.data())) {
                    largest = std::max(largest, *std::max_element(block.begin(), block.begin() + length));
                    continue;
                }
                // One by one, to fail where reading them fails.
                for (std::uint64_t i = first; i < first + length; ++i)
                    largest = std::max(largest, readIndex(indices, i));
            }
            largest_[accessor] = largest;
        }
        return largest_[accessor];
    }

private:
    const Document& doc_;
    std::vector<std::optional<std::uint32_t>> largest_;
};

void checkIndices(const Document& doc, Index accessor, std::uint64_t vertices, LargestIndex& largest) {
    const Accessor& indices = doc.accessors[accessor];
    check(indices.type == AccessorType::Scalar && unsignedIndexType(indices.componentType));
    if (indices.bufferView) {
        std::uint64_t stride = doc.bufferViews[*indices.bufferView].byteStride;
        // For 16-bit indices a stride of 0 or 2 passes and 4 is refused.
        check(stride == 0 || stride == componentSize(indices.componentType));
    }
    // Without this return, an empty accessor with data would report a largest index of 0 and fail
    // against a vertex count of 0.
    if (indices.count == 0) return;
    auto index = largest.of(accessor);
    check(!index || *index < vertices);
}

void checkMeshes(const Document& doc) {
    LargestIndex largest(doc);
    for (const Mesh& mesh : doc.meshes) {
        for (const Primitive& primitive : mesh.primitives) {
            // Makes the first primitive's target count hold for the whole mesh, which the weights
            // check below and morphTargetCount use.
            check(primitive.targets.size() == mesh.primitives.front().targets.size());
            std::uint64_t vertices = vertexCount(doc, primitive);
            if (primitive.indices) checkIndices(doc, *primitive.indices, vertices, largest);
        }
        if (!mesh.weights.empty())
            check(!mesh.primitives.empty() && mesh.weights.size() == mesh.primitives.front().targets.size());
    }
}

// Climbs from every node to a node already known to be acyclic or to a
// root; each node is climbed through once, so the check is linear.
void checkHierarchy(const Document& doc) {
    enum : std::uint8_t { unseen, onPath, acyclic };
    std::vector<std::uint8_t> state(doc.nodes.size(), unseen);
    std::vector<Index> path;
    for (Index start = 0; start < doc.nodes.size(); ++start) {
        path.clear();
        std::optional<Index> at = start;
        while (at && state[*at] == unseen) {
            state[*at] = onPath;
            path.push_back(*at);
            at = doc.nodes[*at].parent;
        }
        // Stopping at a node still on the path means the climb met itself: if 0 and 1 are each
        // other's parent, starting at 0 leads back to 0. Earlier climbs can't cause this, since
        // their nodes were all marked acyclic.
        check(!at || state[*at] == acyclic);
        for (Index n : path) state[n] = acyclic;
    }
    for (const Scene& scene : doc.scenes)
        for (Index root : scene.nodes) check(!doc.nodes[root].parent);
}

std::uint64_t morphTargetCount(const Document& doc, const Node& node) {
    const Mesh& mesh = doc.meshes[*node.mesh];
    return mesh.primitives.empty() ? 0 : mesh.primitives.front().targets.size();
}

void checkAnimations(const Document& doc) {
    for (const Animation& animation : doc.animations)
        for (const AnimationChannel& channel : animation.channels) {
            if (!channel.targetNode || channel.path == TargetPath::Other) continue;
            const AnimationSampler& sampler = animation.samplers[channel.sampler];
            std::uint64_t perKey = 1;
            if (channel.path == TargetPath::Weights) {
                const Node& node = doc.nodes[*channel.targetNode];
                // morphTargetCount dereferences the node's mesh, so it has to be present.
                check(node.mesh.has_value());
                perKey = morphTargetCount(doc, node);
            }
            // A cubic spline stores an in-tangent, a value and an out-tangent per key. Weights for
            // 2 targets over 10 keys thus need 10 * 6 = 60 output elements, against 20 for the
            // other modes.
            if (sampler.interpolation == Interpolation::CubicSpline) perKey *= 3;
            auto expected = checkedMul(doc.accessors[sampler.input].count, perKey);
            check(expected && *expected == doc.accessors[sampler.output].count);
        }
}

}  // namespace

void validate(const Document& doc) {
    checkBufferViews(doc);
    checkAccessors(doc);
    checkMeshes(doc);
    checkHierarchy(doc);
    checkAnimations(doc);
}

}  // namespace vr::gltf

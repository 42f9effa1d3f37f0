#include "engine/scene/primitive_mesh.h"

#include "core/error.h"

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vr {
namespace {

[[noreturn]] void accessorFailed() {
    throw Error("PACKAGE_INVALID", "Accessor read failed");
}

const gltf::Accessor* attribute(const gltf::Document& doc, const std::vector<gltf::Attribute>& list, const char* name) {
    const auto index = gltf::findAttribute(list, name);
    return index ? &doc.accessors.at(*index) : nullptr;
}

// Charges `amount` to `used`, failing before the budget is passed.
void charge(std::uint64_t& used, std::uint64_t amount, std::uint64_t budget) {
    if (amount > budget - used) throw Error("IMPORT_LIMIT_EXCEEDED", "glTF geometry exceeds import budget");
    used += amount;
}

glm::vec3 vec3At(const gltf::Accessor* accessor, std::uint64_t v) {
    float d[3];
    values(accessor, v, d, 3);
    return {d[0], d[1], d[2]};
}

// Skinning matrices, one per joint slot of the skin: the node's inverse
// world times the joint's world times the joint's inverse bind matrix.
std::vector<glm::mat4> jointMatrices(const gltf::Document& doc, const gltf::Skin& skin, const GlbPose& pose,
                                     gltf::Index node) {
    const std::size_t joints = skin.joints.size();
    const gltf::Accessor* inverseBind = skin.inverseBindMatrices ? &doc.accessors.at(*skin.inverseBindMatrices) : nullptr;
    // Every slot needs its own matrix; one without a view gives zeros, as glTF says.
    if (inverseBind && (inverseBind->count < joints || inverseBind->type != gltf::AccessorType::Mat4 ||
                        inverseBind->componentType != gltf::componentFloat || inverseBind->sparse ||
                        (inverseBind->bufferView && inverseBind->data == nullptr)))
        accessorFailed();
    const glm::mat4 inverseNode = glm::inverse(pose.nodeMatrices[node]);
    std::vector<glm::mat4> result(joints);
    for (std::size_t k = 0; k < joints; ++k) {
        glm::mat4 bind(1.0f);
        if (inverseBind) {
            float m[16];
            values(inverseBind, k, m, 16);
            for (int e = 0; e < 16; ++e) bind[e / 4][e % 4] = m[e];
        }
        result[k] = inverseNode * pose.nodeMatrices.at(skin.joints[k]) * bind;
    }
    return result;
}

// One vertex's attributes that morph targets and skins move.
struct Deformed {
    glm::vec3 position;
    glm::vec3 normal{0};
    glm::vec4 tangent{0, 0, 0, 1};
};

void skin(Deformed& vertex, bool hasTangent, const std::vector<glm::mat4>& joints, const gltf::Accessor* jointIds,
          const gltf::Accessor* jointWeights, std::uint64_t v) {
    float ids[4], weights[4];
    values(jointIds, v, ids, 4);
    values(jointWeights, v, weights, 4);
    glm::mat4 m(0.0f);
    float sum = 0.0f;
    const auto count = static_cast<float>(joints.size());
    for (int k = 0; k < 4; ++k) {
        // Tested as a float: truncating one out of int range is undefined.
        if (!(ids[k] > -1.0f && ids[k] < count)) throw Error("PACKAGE_INVALID", "Skin joint index");
        const auto slot = static_cast<std::size_t>(static_cast<std::int32_t>(ids[k]));
        if (slot >= joints.size()) throw Error("PACKAGE_INVALID", "Skin joint index");
        m += weights[k] * joints[slot];
        sum += weights[k];
    }
    if (!(sum > 0.0f)) throw Error("PACKAGE_INVALID", "Zero skin weights");
    m = m / sum;
    const glm::mat3 linear(m);
    vertex.position = glm::vec3(m * glm::vec4(vertex.position, 1.0f));
    vertex.normal = glm::transpose(glm::inverse(linear)) * vertex.normal;
    if (hasTangent) {
        const glm::vec3 t = linear * glm::vec3(vertex.tangent);
        vertex.tangent = glm::vec4(t, vertex.tangent.w);
    }
}

// Elements [0, count) of an attribute as `values` reads them, `n` floats
// each, into `out`, or only checked (block by block) without `out`; false
// when `values` would fail for any of them.
bool readAttribute(const gltf::Accessor& accessor, std::uint64_t count, std::size_t n, float* out) {
    auto finite = [](const float* begin, const float* end) {
        return std::all_of(begin, end, [](float f) { return std::isfinite(f); });
    };
    if (out) return gltf::readFloatElements(accessor, 0, count, out, n) && finite(out, out + count * n);
    std::array<float, 4096> block;
    const std::uint64_t perBlock = block.size() / n;
    for (std::uint64_t first = 0; first < count; first += perBlock) {
        const std::uint64_t length = std::min(perBlock, count - first);
        if (!gltf::readFloatElements(accessor, first, length, block.data(), n) ||
            !finite(block.data(), block.data() + length * n))
            return false;
    }
    return true;
}

// The floats of a mesh's array of vectors, one vector after another.
template <typename Vectors>
float* floatsOf(Vectors& vectors) {
    return reinterpret_cast<float*>(vectors.data());
}

// The triangles as reading them index by index gives them, into `mesh` when
// one is given; false when that reading would fail.
bool readTriangles(const PrimitiveSource& source, Mesh* mesh) {
    const std::uint64_t count = source.indexCount;
    if (count % 3 != 0) return false;
    if (!source.indices) {
        // The vertices in order: as many indices as vertices, each below the count.
        if (mesh)
            for (std::uint64_t i = 0; i < count; i += 3) {
                const auto first = static_cast<std::uint32_t>(i);
                mesh->triangles[i / 3] = {first, first + 1, first + 2};
            }
        return true;
    }
    static_assert(sizeof(std::array<std::uint32_t, 3>) == 3 * sizeof(std::uint32_t));
    std::array<std::uint32_t, 3 * 1024> block;
    for (std::uint64_t first = 0; first < count; first += block.size()) {
        const std::uint64_t length = std::min<std::uint64_t>(block.size(), count - first);
        if (!gltf::readIndexElements(*source.indices, first, length, block.data())) return false;
        const auto end = block.begin() + static_cast<std::ptrdiff_t>(length);
        if (std::any_of(block.begin(), end, [&](std::uint32_t index) { return index >= source.vertexCount; }))
            return false;
        if (mesh) std::memcpy(mesh->triangles.data()->data() + first, block.data(), length * sizeof(std::uint32_t));
    }
    return true;
}

// A primitive that no morph target or skin moves, read attribute by
// attribute: each check is made once per attribute, not once per vertex.
// False when reading it vertex by vertex would fail.
bool readUndeformed(const PrimitiveSource& source, Mesh* mesh) {
    const std::uint64_t count = source.vertexCount;
    return readAttribute(*source.positions, count, 3, mesh ? floatsOf(mesh->positions) : nullptr) &&
           (!source.normal || readAttribute(*source.normal, count, 3, mesh ? floatsOf(mesh->normals) : nullptr)) &&
           (!source.tangent || readAttribute(*source.tangent, count, 4, mesh ? floatsOf(mesh->tangents) : nullptr)) &&
           (!source.uv0 || readAttribute(*source.uv0, count, 2, mesh ? floatsOf(mesh->uv0) : nullptr)) &&
           (!source.uv1 || readAttribute(*source.uv1, count, 2, mesh ? floatsOf(mesh->uv1) : nullptr)) &&
           readTriangles(source, mesh);
}

// Every vertex, then every triangle, in order: the order in which their
// failures are met.
void readInVertexOrder(const PrimitiveSource& source, Mesh* mesh) {
    const std::uint64_t vertexCount = source.vertexCount;
    const bool hasTangent = source.tangent != nullptr;
    for (std::uint64_t v = 0; v < vertexCount; ++v) {
        Deformed vertex{vec3At(source.positions, v)};
        if (source.normal) vertex.normal = vec3At(source.normal, v);
        if (hasTangent) {
            float t[4];
            values(source.tangent, v, t, 4);
            vertex.tangent = {t[0], t[1], t[2], t[3]};
        }
        if (source.uv0) {
            float t[2];
            values(source.uv0, v, t, 2);
            if (mesh) mesh->uv0[v] = {t[0], t[1]};
        }
        if (source.uv1) {
            float t[2];
            values(source.uv1, v, t, 2);
            if (mesh) mesh->uv1[v] = {t[0], t[1]};
        }
        for (const MorphTarget& target : source.targets) {
            if (target.position) vertex.position += target.weight * vec3At(target.position, v);
            if (target.normal) vertex.normal += target.weight * vec3At(target.normal, v);
            if (target.tangent) {
                const glm::vec3 d = vec3At(target.tangent, v);
                if (hasTangent) vertex.tangent += glm::vec4(target.weight * d, 0.0f);
            }
        }
        if (source.skinned) skin(vertex, hasTangent, source.joints, source.jointIds, source.jointWeights, v);
        if (!mesh) continue;
        mesh->positions[v] = vertex.position;
        if (source.normal) mesh->normals[v] = vertex.normal;
        if (hasTangent) mesh->tangents[v] = vertex.tangent;
    }

    const std::uint64_t indexCount = source.indexCount;
    if (indexCount % 3 != 0) throw Error("PACKAGE_INVALID", "Triangle index count");
    for (std::uint64_t i = 0; i < indexCount; i += 3) {
        std::array<std::uint32_t, 3> triangle;
        for (int c = 0; c < 3; ++c) {
            const std::uint64_t index = source.indices ? gltf::readIndex(*source.indices, i + c) : i + c;
            if (index >= vertexCount) throw Error("PACKAGE_INVALID", "Index out of bounds");
            triangle[c] = static_cast<std::uint32_t>(index);
        }
        if (mesh) mesh->triangles[i / 3] = triangle;
    }
}

// A mesh with an array for every attribute of `source`, sized and not filled.
Mesh sizedMesh(const PrimitiveSource& source) {
    const std::uint64_t count = source.vertexCount;
    Mesh mesh;
    mesh.positions = EmbreePositions(count);
    if (source.normal) mesh.normals.resize(count);
    if (source.tangent) mesh.tangents.resize(count);
    if (source.uv0) mesh.uv0.resize(count);
    if (source.uv1) mesh.uv1.resize(count);
    mesh.triangles.resize(source.indexCount / 3);
    return mesh;
}

// Every vertex and triangle of `source` with their checks, into `mesh` when
// one is given (as sizedMesh made it).
void readPrimitive(const PrimitiveSource& source, Mesh* mesh) {
    // Read again in vertex order only when something fails, to fail as that order does.
    if (source.targets.empty() && !source.skinned && readUndeformed(source, mesh)) return;
    readInVertexOrder(source, mesh);
}

}  // namespace

void values(const gltf::Accessor* accessor, std::uint64_t index, float* out, std::size_t count) {
    if (!accessor) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    gltf::readFloats(*accessor, index, out, count);
    for (std::size_t c = 0; c < count; ++c)
        if (!std::isfinite(out[c])) throw Error("FRAME_NONFINITE", "Nonfinite vertex");
}

PrimitiveSource primitiveSource(const gltf::Document& doc, const gltf::Primitive& primitive, gltf::Index position,
                                const GlbPose& pose, gltf::Index node, GlbEvaluation& evaluation) {
    PrimitiveSource source;
    source.positions = &doc.accessors.at(position);
    source.vertexCount = source.positions->count;
    source.indices = primitive.indices ? &doc.accessors.at(*primitive.indices) : nullptr;
    source.indexCount = source.indices ? source.indices->count : source.vertexCount;
    const std::uint64_t targetCount = primitive.targets.size();
    // vertexCount × (1 + targets) without overflow: charge each pass separately.
    for (std::uint64_t pass = 0; pass <= targetCount; ++pass)
        charge(evaluation.vertexReads, source.vertexCount, geometryReadBudget);
    charge(evaluation.triangles, source.indexCount / 3, geometryTriangleBudget);

    const auto& attributes = primitive.attributes;
    source.normal = attribute(doc, attributes, "NORMAL");
    source.tangent = attribute(doc, attributes, "TANGENT");
    source.uv0 = attribute(doc, attributes, "TEXCOORD_0");
    source.uv1 = attribute(doc, attributes, "TEXCOORD_1");
    source.jointIds = attribute(doc, attributes, "JOINTS_0");
    source.jointWeights = attribute(doc, attributes, "WEIGHTS_0");

    // Only the attributes a target can move are read; colours and custom
    // target attributes play no part.
    const std::vector<float>& weights = pose.weights[node];
    for (std::size_t t = 0; t < targetCount; ++t) {
        const auto& target = primitive.targets[t];
        source.targets.push_back({t < weights.size() ? weights[t] : 0.0f, attribute(doc, target, "POSITION"),
                                  attribute(doc, target, "NORMAL"), attribute(doc, target, "TANGENT")});
    }

    const std::optional<gltf::Index> skinIndex = doc.nodes[node].skin;
    if (skinIndex) {
        if (!source.jointIds || !source.jointWeights) throw Error("PACKAGE_INVALID", "Skin attributes missing");
        source.skinned = true;
        source.joints = jointMatrices(doc, doc.skins.at(*skinIndex), pose, node);
    }
    return source;
}

void readPrimitives(const std::vector<PrimitiveRead>& reads, Assets* commitTo) {
    runInIndexOrder(reads.size(), [&](std::size_t k) {
        const PrimitiveRead& read = reads[k];
        if (read.mesh) *read.mesh = sizedMesh(read.source);
        readPrimitive(read.source, read.mesh.get());
        if (read.mesh && commitTo) commitTo->commitMesh(read.mesh);
    });
}

}  // namespace vr

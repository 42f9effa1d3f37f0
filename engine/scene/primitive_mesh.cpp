#include "engine/scene/primitive_mesh.h"

#include "core/error.h"

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include <cmath>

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

struct MorphTarget {
    float weight;
    const gltf::Accessor *position, *normal, *tangent;
};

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

Mesh buildPrimitiveMesh(const gltf::Document& doc, const gltf::Primitive& primitive, gltf::Index position,
                        const GlbPose& pose, gltf::Index node, GlbEvaluation& evaluation) {
    const gltf::Accessor& positions = doc.accessors.at(position);
    const std::uint64_t vertexCount = positions.count;
    const gltf::Accessor* indices = primitive.indices ? &doc.accessors.at(*primitive.indices) : nullptr;
    const std::uint64_t indexCount = indices ? indices->count : vertexCount;
    const std::uint64_t targetCount = primitive.targets.size();
    // vertexCount × (1 + targets) without overflow: charge each pass separately.
    for (std::uint64_t pass = 0; pass <= targetCount; ++pass)
        charge(evaluation.vertexReads, vertexCount, geometryReadBudget);
    charge(evaluation.triangles, indexCount / 3, geometryTriangleBudget);

    const auto& attributes = primitive.attributes;
    const gltf::Accessor* normal = attribute(doc, attributes, "NORMAL");
    const gltf::Accessor* tangent = attribute(doc, attributes, "TANGENT");
    const gltf::Accessor* uv0 = attribute(doc, attributes, "TEXCOORD_0");
    const gltf::Accessor* uv1 = attribute(doc, attributes, "TEXCOORD_1");
    const gltf::Accessor* jointIds = attribute(doc, attributes, "JOINTS_0");
    const gltf::Accessor* jointWeights = attribute(doc, attributes, "WEIGHTS_0");

    // Only the attributes a target can move are read; colours and custom
    // target attributes play no part.
    const std::vector<float>& weights = pose.weights[node];
    std::vector<MorphTarget> targets;
    for (std::size_t t = 0; t < targetCount; ++t) {
        const auto& target = primitive.targets[t];
        targets.push_back({t < weights.size() ? weights[t] : 0.0f, attribute(doc, target, "POSITION"),
                           attribute(doc, target, "NORMAL"), attribute(doc, target, "TANGENT")});
    }

    const std::optional<gltf::Index> skinIndex = doc.nodes[node].skin;
    std::vector<glm::mat4> joints;
    if (skinIndex) {
        if (!jointIds || !jointWeights) throw Error("PACKAGE_INVALID", "Skin attributes missing");
        joints = jointMatrices(doc, doc.skins.at(*skinIndex), pose, node);
    }

    Mesh mesh;
    mesh.positions = EmbreePositions(vertexCount);
    if (normal) mesh.normals.resize(vertexCount);
    if (tangent) mesh.tangents.resize(vertexCount);
    if (uv0) mesh.uv0.resize(vertexCount);
    if (uv1) mesh.uv1.resize(vertexCount);
    for (std::uint64_t v = 0; v < vertexCount; ++v) {
        Deformed vertex{vec3At(&positions, v)};
        if (normal) vertex.normal = vec3At(normal, v);
        if (tangent) {
            float t[4];
            values(tangent, v, t, 4);
            vertex.tangent = {t[0], t[1], t[2], t[3]};
        }
        if (uv0) {
            float t[2];
            values(uv0, v, t, 2);
            mesh.uv0[v] = {t[0], t[1]};
        }
        if (uv1) {
            float t[2];
            values(uv1, v, t, 2);
            mesh.uv1[v] = {t[0], t[1]};
        }
        for (const MorphTarget& target : targets) {
            if (target.position) vertex.position += target.weight * vec3At(target.position, v);
            if (target.normal) vertex.normal += target.weight * vec3At(target.normal, v);
            if (target.tangent) {
                const glm::vec3 d = vec3At(target.tangent, v);
                if (tangent) vertex.tangent += glm::vec4(target.weight * d, 0.0f);
            }
        }
        if (skinIndex) skin(vertex, tangent != nullptr, joints, jointIds, jointWeights, v);
        mesh.positions[v] = vertex.position;
        if (normal) mesh.normals[v] = vertex.normal;
        if (tangent) mesh.tangents[v] = vertex.tangent;
    }

    if (indexCount % 3 != 0) throw Error("PACKAGE_INVALID", "Triangle index count");
    mesh.triangles.resize(indexCount / 3);
    for (std::uint64_t i = 0; i < indexCount; i += 3) {
        std::array<std::uint32_t, 3> triangle;
        for (int c = 0; c < 3; ++c) {
            const std::uint64_t index = indices ? gltf::readIndex(*indices, i + c) : i + c;
            if (index >= vertexCount) throw Error("PACKAGE_INVALID", "Index out of bounds");
            triangle[c] = static_cast<std::uint32_t>(index);
        }
        mesh.triangles[i / 3] = triangle;
    }
    return mesh;
}

}  // namespace vr

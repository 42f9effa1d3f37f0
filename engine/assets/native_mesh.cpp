#include "engine/assets/native_mesh.h"

#include "core/canonical.h"
#include "core/error.h"
#include "core/float_cast.h"
#include "core/json_io.h"
#include "core/schema.h"
#include "engine/assets/assets.h"

#include <optional>

namespace vr {
namespace {

Error packageInvalid(const char* message) {
    return Error("PACKAGE_INVALID", message);
}

// The optional attribute arrays of a payload; null members stay absent.
struct Attributes {
    const Json& positions;
    const Json* normals;
    const Json* uv0;
    const Json* uv1;
    const Json* tangents;
};

const Json* present(const Json& member) {
    return member.is_null() ? nullptr : &member;
}

// `count` numbers per vertex from `numbers` into `out`, for source vertices `sources`.
template <typename Value>
void gather(const Json& numbers, const std::vector<std::uint32_t>& sources, Value* out) {
    constexpr int count = Value::length();
    for (std::size_t v = 0; v < sources.size(); ++v)
        for (int i = 0; i < count; ++i) out[v][i] = finiteAt(numbers, count * std::size_t{sources[v]} + i);
}

// The mesh's vertex arrays for source vertices `sources`, in that order.
void fillVertices(const Attributes& a, const std::vector<std::uint32_t>& sources, Mesh& mesh) {
    const std::size_t count = sources.size();
    mesh.positions = EmbreePositions(count);
    gather(a.positions, sources, mesh.positions.data());
    auto optional = [&](const Json* numbers, auto& out) {
        if (!numbers) return;
        out.resize(count);
        gather(*numbers, sources, out.data());
    };
    optional(a.normals, mesh.normals);
    optional(a.uv0, mesh.uv0);
    optional(a.uv1, mesh.uv1);
    optional(a.tangents, mesh.tangents);
}

}  // namespace

float finiteAt(const Json& numbers, std::size_t index) {
    if (auto f = finiteFloat(numbers[index].get<double>())) return *f;
    throw packageInvalid("Nonfinite native mesh attribute");
}

void Assets::loadMeshAsset(const Json& asset, std::string bytes) {
    // A second load under one id would append its groups' index lists to the first motion's.
    const std::string& id = asset.at("id").get_ref<const std::string&>();
    if (nativeMeshes_.contains(id)) throw Error("ID_COLLISION", "Duplicate ID");

    Json payload = parse(bytes);
    std::string().swap(bytes);  // the document replaces the text; never hold both with the meshes
    validate("GeometryPayload", payload);

    const Json& positions = payload.at("positions");
    const Json& indices = payload.at("indices");
    const Json& groups = payload.at("groups");
    if (positions.size() % 3 != 0 || positions.size() > maxNativeMeshNumbers || indices.size() % 3 != 0 ||
        indices.size() > maxNativeMeshNumbers || groups.size() > maxNativeMeshGroups)
        throw packageInvalid("Invalid native mesh dimensions");
    const std::size_t vertexCount = positions.size() / 3;

    const Attributes attributes{positions, present(payload.at("normals")), present(payload.at("uv0")),
                                present(payload.at("uv1")), present(payload.at("tangents"))};
    auto holds = [&](const Json* member, std::size_t perVertex) {
        return !member || member->size() == perVertex * vertexCount;
    };
    if (!holds(attributes.normals, 3) || !holds(attributes.uv0, 2) || !holds(attributes.uv1, 2) ||
        !holds(attributes.tangents, 4))
        throw packageInvalid("Invalid native mesh attribute length");

    for (const Json& index : indices)
        if (index.get<std::uint64_t>() >= vertexCount) throw packageInvalid("Native mesh index out of bounds");

    std::optional<NativeMotion> motionData;
    if (payload.contains("motion")) {
        const Json& motion = payload.at("motion");
        const auto samples = motion.at("samples").get<std::uint64_t>();
        const std::uint64_t expected = samples * positions.size() * 8;  // at most 121 × 9,000,000 × 8
        const Json& assets = scene_.at("assets");
        std::size_t found = assets.size();
        for (std::size_t i = 0; i < assets.size() && found == assets.size(); ++i)
            if (assets[i].at("id") == motion.at("assetId") && assets[i].at("kind") == "binary") found = i;
        if (found == assets.size() || assets[found].at("byteLength").get<std::uint64_t>() != expected ||
            expected > maxNativeMotionBytes || !attributes.normals)
            throw packageInvalid("Invalid native mesh motion asset");
        std::string motionBytes = read(assetPath(found));
        if (motionBytes.size() != expected || Json(sha(motionBytes)) != assets[found].at("sha256"))
            throw Error("SOURCE_HASH_MISMATCH", "Native mesh motion bytes do not match");
        motionData.emplace();
        motionData->bytes = std::move(motionBytes);
        motionData->samples = samples;
        motionData->floatsPerSample = positions.size();
        motionData->rate = motion.at("rate").get<double>();
    }

    // Source index to mesh index, valid where the stamp names the current
    // group: one table per asset, never cleared.
    std::vector<std::uint32_t> meshIndex(vertexCount);
    std::vector<std::uint32_t> stamp(vertexCount, 0);
    std::vector<std::shared_ptr<Mesh>> meshes;
    std::uint64_t k = 0;
    for (const Json& group : groups) {
        const auto start = group.at("start").get<std::uint64_t>();
        const auto count = group.at("count").get<std::uint64_t>();
        if (count % 3 != 0 || start != k || count > indices.size() - k)
            throw packageInvalid("Invalid native mesh groups");
        const auto groupStamp = static_cast<std::uint32_t>(meshes.size() + 1);

        auto mesh = std::make_shared<Mesh>();
        mesh->triangles.resize(count / 3);
        std::vector<std::uint32_t> sources;
        for (std::uint64_t t = 0; t < count / 3; ++t)
            for (int c = 0; c < 3; ++c) {
                const auto x = indices[k + 3 * t + c].get<std::uint64_t>();
                if (stamp[x] != groupStamp) {
                    stamp[x] = groupStamp;
                    meshIndex[x] = static_cast<std::uint32_t>(sources.size());
                    sources.push_back(static_cast<std::uint32_t>(x));
                }
                mesh->triangles[t][c] = meshIndex[x];
            }
        fillVertices(attributes, sources, *mesh);
        if (motionData) motionData->sourceIndices.emplace_back(sources.begin(), sources.end());

        commitMesh(mesh);
        meshes.push_back(std::move(mesh));
        k += count;
    }
    if (k != indices.size()) throw packageInvalid("Native mesh groups do not cover indices");
    nativeMeshes_.emplace(id, std::move(meshes));
    if (motionData) nativeMotions_.emplace(id, std::move(*motionData));
}

}  // namespace vr

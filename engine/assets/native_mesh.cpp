/*
 * Turns a native mesh payload into one committed mesh per index group, with the motion data when
 * the payload names some. Dimensions, attribute lengths and index bounds are checked first, and
 * the later steps index the arrays relying on that. Motion bytes are then matched to their asset
 * record by size and digest. Last, the groups are walked in index order; each gets its own compact
 * vertex list, from which its vertex arrays are gathered. A failed check throws, so no partly
 * loaded asset is returned.
 */
#include "engine/assets/native_mesh.h"

#include "core/canonical.h"
#include "core/error.h"
#include "core/float_cast.h"
#include "core/input_file.h"
#include "core/json_io.h"
#include "engine/assets/assets.h"
#include "engine/assets/mesh_payload_reader.h"

#include <optional>

namespace vr {
namespace {

Error packageInvalid(const char* message) {
    return Error("PACKAGE_INVALID", message);
}

// The optional attribute lists of a payload; null members stay absent.
struct Attributes {
    // These refer to the payload's own vectors, so the payload must outlive this struct and stay
    // unmodified while it is in use.
    const std::vector<double>& positions;
    const std::vector<double>* normals;
    const std::vector<double>* uv0;
    const std::vector<double>* uv1;
    const std::vector<double>* tangents;
};

const std::vector<double>* present(const std::optional<std::vector<double>>& member) {
    return member ? &*member : nullptr;
}

// The values of source vertices `sources`, in that order, from `numbers`
// (one vertex's components after another) into `out`.
template <typename Value>
void gather(const std::vector<double>& numbers, const std::vector<std::uint32_t>& sources, Value* out) {
    constexpr int count = Value::length();
    // With three components, source vertex 5 is read from numbers 15, 16 and 17. `out` must have
    // room for sources.size() values.
    for (std::size_t v = 0; v < sources.size(); ++v)
        for (int i = 0; i < count; ++i) out[v][i] = finiteAt(numbers, count * std::size_t{sources[v]} + i);
}

// The mesh's vertex arrays for source vertices `sources`, in that order.
void fillVertices(const Attributes& a, const std::vector<std::uint32_t>& sources, Mesh& mesh) {
    const std::size_t count = sources.size();
    mesh.positions = EmbreePositions(count);
    gather(a.positions, sources, mesh.positions.data());
    // An absent attribute leaves its mesh array as it was; a present one gets exactly one value
    // per mesh vertex.
    auto optional = [&](const std::vector<double>* numbers, auto& out) {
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

float finiteAt(const std::vector<double>& numbers, std::size_t index) {
    // The index is not checked here: callers pass one inside the list, which the length and bounds
    // checks in loadMeshAsset ensure.
    if (auto f = finiteFloat(numbers[index])) return *f;
    throw packageInvalid("Nonfinite native mesh attribute");
}

NativeMeshAsset Assets::loadMeshAsset(Bytes bytes) {
    MeshPayload payload = readMeshPayload(bytes);
    bytes = Bytes();  // the arrays replace the text; never hold both with the meshes

    const std::vector<double>& positions = payload.positions;
    const std::vector<std::uint64_t>& indices = payload.indices;
    if (positions.size() % 3 != 0 || positions.size() > maxNativeMeshNumbers || indices.size() % 3 != 0 ||
        indices.size() > maxNativeMeshNumbers || payload.groups.size() > maxNativeMeshGroups)
        throw packageInvalid("Invalid native mesh dimensions");
    const std::size_t vertexCount = positions.size() / 3;

    const Attributes attributes{positions, present(payload.normals), present(payload.uv0), present(payload.uv1),
                                present(payload.tangents)};
    // An absent attribute passes. With 9 position numbers there are 3 vertices, so normals need 9
    // numbers, uv sets 6 and tangents 12.
    auto holds = [&](const std::vector<double>* member, std::size_t perVertex) {
        return !member || member->size() == perVertex * vertexCount;
    };
    if (!holds(attributes.normals, 3) || !holds(attributes.uv0, 2) || !holds(attributes.uv1, 2) ||
        !holds(attributes.tangents, 4))
        throw packageInvalid("Invalid native mesh attribute length");

    // Compared as 64-bit values before anything is narrowed. Since vertexCount is at most
    // 3,000,000, an index that passes also fits the 32-bit tables below.
    for (std::uint64_t index : indices)
        if (index >= vertexCount) throw packageInvalid("Native mesh index out of bounds");

    NativeMeshAsset loaded;
    if (const std::optional<MeshPayloadMotion>& motion = payload.motion) {
        // Two samples of a mesh with 9 position numbers need 2 × 9 × 8 = 144 bytes.
        const std::uint64_t expected = motion->samples * positions.size() * 8;  // at most 121 × 9,000,000 × 8
        const Json& assets = scene_.at("assets");
        std::size_t found = assets.size();
        // Stops at the first binary asset with this id; `found` left at assets.size() means there
        // is none.
        for (std::size_t i = 0; i < assets.size() && found == assets.size(); ++i)
            if (assets[i].at("id") == motion->assetId && assets[i].at("kind") == "binary") found = i;
        // The order matters: the not-found test comes first, so assets[found] is never read past
        // the end. Motion also requires the payload to have normals.
        if (found == assets.size() || assets[found].at("byteLength").get<std::uint64_t>() != expected ||
            expected > maxNativeMotionBytes || !attributes.normals)
            throw packageInvalid("Invalid native mesh motion asset");
        InputFile input(assetPath(found));
        Sha256 digest;
        std::optional<Bytes> motionBytes;
        // The digest is fed while the bytes are read, so the file is gone through once. A file of
        // another size is not read at all and leaves motionBytes empty, which the next test
        // reports like a wrong digest.
        if (input.size() == expected) motionBytes = input.readSized([&](std::string_view c) { digest.add(c); });
        if (!motionBytes || Json(digest.hex()) != assets[found].at("sha256"))
            throw Error("SOURCE_HASH_MISMATCH", "Native mesh motion bytes do not match");
        NativeMotion& data = loaded.motion.emplace();
        data.bytes = std::move(*motionBytes);
        data.samples = motion->samples;
        data.floatsPerSample = positions.size();
        data.rate = motion->rate;
    }

    // Source index to mesh index, valid where the stamp names the current
    // group: one table per asset, never cleared.
    std::vector<std::uint32_t> meshIndex(vertexCount);
    // 0 means "in no group yet", as group stamps start at 1.
    std::vector<std::uint32_t> stamp(vertexCount, 0);
    std::uint64_t k = 0;
    for (const MeshPayloadGroup& group : payload.groups) {
        // Groups must follow each other without gap or overlap: after (start 0, count 6) the next
        // has to start at 6. `k` never exceeds indices.size(), so the subtraction cannot wrap,
        // whereas k + count could for a huge count.
        if (group.count % 3 != 0 || group.start != k || group.count > indices.size() - k)
            throw packageInvalid("Invalid native mesh groups");
        const auto groupStamp = static_cast<std::uint32_t>(loaded.meshes.size() + 1);

        auto mesh = std::make_shared<Mesh>();
        mesh->triangles.resize(group.count / 3);
        std::vector<std::uint32_t> sources;
        for (std::uint64_t t = 0; t < group.count / 3; ++t)
            for (int c = 0; c < 3; ++c) {
                const std::uint64_t x = indices[k + 3 * t + c];
                // The first use of a source vertex in this group gives it the next mesh index;
                // later uses repeat it. Source indices 7, 2, 7 give sources {7, 2} and the
                // triangle 0, 1, 0. A vertex shared by two groups is stored in both meshes.
                if (stamp[x] != groupStamp) {
                    stamp[x] = groupStamp;
                    meshIndex[x] = static_cast<std::uint32_t>(sources.size());
                    sources.push_back(static_cast<std::uint32_t>(x));
                }
                mesh->triangles[t][c] = meshIndex[x];
            }
        fillVertices(attributes, sources, *mesh);
        // One list per mesh, in the order of `meshes`: entry v names the payload vertex behind
        // mesh vertex v, which ties the mesh to the motion data.
        if (loaded.motion) loaded.motion->sourceIndices.emplace_back(sources.begin(), sources.end());

        // Committed once triangles and vertex arrays are both filled.
        commitMesh(mesh);
        loaded.meshes.push_back(std::move(mesh));
        k += group.count;
    }
    // Indices left over after the last group, or a payload with indices but no groups, end here.
    if (k != indices.size()) throw packageInvalid("Native mesh groups do not cover indices");
    return loaded;
}

}  // namespace vr

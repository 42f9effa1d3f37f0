// The cost of importing GLB files: inspect of a large file against hashing
// and parsing its bytes, the parts of that import, and the node import of
// large hierarchies in a first and a later evaluation.

#include "core/canonical.h"
#include "core/json_io.h"
#include "core/occurrence_id.h"
#include "core/package_path.h"
#include "engine/job/job.h"
#include "engine/render/render.h"
#include "engine/scene/glb_pose.h"
#include "engine/scene/primitive_mesh.h"
#include "support/glb_builder.h"
#include "engine_package.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

using Json = nlohmann::json;
using vr::test::GlbBuilder;

// A strip of `triangles` triangles with normals and texture coordinates;
// `seed` makes each mesh's bytes its own.
std::size_t addStripMesh(GlbBuilder& b, int triangles, int seed) {
    // Each column has two vertices, so 1,000 triangles need 501 columns and 1,002 vertices. The
    // count must be even: with an odd one the last triangle would index a column that is not made.
    const int columns = triangles / 2 + 1;
    std::vector<float> positions, normals, uvs;
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < 2; ++r) {
            positions.insert(positions.end(), {float(c), float(r), float(seed) * 1e-3f});
            normals.insert(normals.end(), {0, 0, 1});
            uvs.insert(uvs.end(), {float(c) / float(columns), float(r)});
        }
    std::vector<std::uint32_t> indices;
    for (int t = 0; t < triangles; ++t) {
        // `a` is the first vertex of the column where this pair of triangles starts. Triangles 4
        // and 5 both get a = 4 and become (4, 6, 5) and (5, 6, 7); this vertex order keeps both
        // counter-clockwise towards +z, in line with the normals.
        const std::uint32_t a = static_cast<std::uint32_t>(t / 2 * 2);
        if (t % 2 == 0)
            indices.insert(indices.end(), {a, a + 2, a + 1});
        else
            indices.insert(indices.end(), {a + 1, a + 2, a + 3});
    }
    Json primitive = {{"attributes",
                       {{"POSITION", b.addFloats(positions, "VEC3")},
                        {"NORMAL", b.addFloats(normals, "VEC3")},
                        {"TEXCOORD_0", b.addFloats(uvs, "VEC2")}}},
                      {"indices", b.addIndices32(indices)}};
    if (!b.json.contains("meshes")) b.json["meshes"] = Json::array();
    b.json["meshes"].push_back({{"primitives", {primitive}}});
    // Indices follow call order from 0, so LargePackage can refer to mesh m without keeping the
    // returned values.
    return b.json["meshes"].size() - 1;
}

// 10,000 nodes under one root showing 1,000 distinct meshes of 1,000 triangles.
struct LargePackage {
    LargePackage() {
        GlbBuilder b;
        for (int m = 0; m < 1000; ++m) addStripMesh(b, 1000, m);
        Json nodes = Json::array({Json::object()});
        Json children = Json::array();
        for (int n = 1; n < 10000; ++n) {
            // Nodes 1 to 1,000 show meshes 0 to 999 in order, and node 1,001 starts again at mesh
            // 0. LargeMeshes::build depends on this to meet each mesh once. The nodes lie in rows
            // of 100: node 250 is at (50, 2, 0).
            nodes.push_back({{"mesh", (n - 1) % 1000}, {"translation", {n % 100, n / 100, 0}}});
            children.push_back(n);
        }
        nodes[0]["children"] = std::move(children);
        b.json["nodes"] = std::move(nodes);
        bytes = b.glb();
        package.addAsset("model", "glb", "models/large.glb", bytes);
        package.addMeshNode("inst", "model", "/nodes/0");
        // A GLB starts with a 12-byte header, then the JSON chunk's length and type in 4 bytes
        // each, so the text begins at byte 20. The length is little-endian and is copied as it
        // stands, which suits a little-endian host.
        std::uint32_t jsonLength;
        std::memcpy(&jsonLength, bytes.data() + 12, 4);
        jsonChunk = bytes.substr(20, jsonLength);
    }
    std::string bytes, jsonChunk;
    vr::test::Package package;
};

// Built on the first call and then shared, so callers must leave it unchanged. They fetch it
// before their timing loop to keep the building out of the measurement.
LargePackage& large() {
    static LargePackage made;
    return made;
}

void Inspect(benchmark::State& state) {
    LargePackage& p = large();
    for (auto _ : state) benchmark::DoNotOptimize(vr::inspect(p.package.root(), p.package.scene));
}
BENCHMARK(Inspect)->Name("Inspect/large")->Unit(benchmark::kMillisecond);

void HashAndParse(benchmark::State& state) {
    LargePackage& p = large();
    for (auto _ : state) {
        // The hash covers the whole GLB, while the parse below takes its JSON chunk alone, since
        // the binary chunk is no JSON.
        benchmark::DoNotOptimize(vr::sha(p.bytes));
        benchmark::DoNotOptimize(vr::parse(p.jsonChunk));
    }
}
BENCHMARK(HashAndParse)->Name("HashAndParse/large")->Unit(benchmark::kMillisecond);

// The parts of Inspect/large.
void Verify(benchmark::State& state) {
    LargePackage& p = large();
    for (auto _ : state) benchmark::DoNotOptimize(vr::verifyAsset(p.package.root(), p.package.scene["assets"][0]));
}
BENCHMARK(Verify)->Name("Inspect/large/verify")->Unit(benchmark::kMillisecond);

void ParseAndValidate(benchmark::State& state) {
    LargePackage& p = large();
    for (auto _ : state) {
        // Each iteration needs a fresh document, because loading the buffers and validating work
        // on the parsed object. Its destruction at the end of the body is timed too.
        vr::gltf::Document doc = vr::gltf::parse(p.bytes);
        vr::gltf::loadBuffers(doc, nullptr);
        vr::gltf::validate(doc);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(ParseAndValidate)->Name("Inspect/large/parseAndValidate")->Unit(benchmark::kMillisecond);

// The 1,000 meshes made as an evaluation makes new ones (their sources in
// walk order, then sized, read and committed several at once), and their
// Embree commits alone, on one package's assets.
struct LargeMeshes {
    LargeMeshes() : assets(large().package.root(), large().package.scene) {
        // `doc` points at data reached through `assets`, so it is usable only while `assets`
        // lives. The pose is taken from this document and needs its node matrices computed before
        // build() passes it on.
        doc = &assets.glbAssets().at("model")->data;
        pose = vr::restPose(*doc);
        vr::computeNodeMatrices(pose, *doc);
    }
    std::vector<vr::PrimitiveRead> build() {
        vr::GlbEvaluation evaluation(assets.scene());
        std::vector<vr::PrimitiveRead> reads;
        // Starts at 1 because node 0 is the root and has no mesh to dereference. The next 1,000
        // nodes show one new mesh each, so this covers all meshes without repeats.
        for (std::size_t n = 1; n <= doc->meshes.size(); ++n) {
            const auto& primitive = doc->meshes[*doc->nodes[n].mesh].primitives[0];
            const auto position = *vr::gltf::findAttribute(primitive.attributes, "POSITION");
            // Each source is paired with a new empty mesh, which readPrimitives fills once the
            // whole list is collected.
            reads.push_back({vr::primitiveSource(*doc, primitive, position, pose, n, evaluation),
                             std::make_shared<vr::Mesh>()});
        }
        vr::readPrimitives(reads, &assets);
        return reads;
    }
    vr::Assets assets;
    const vr::gltf::Document* doc;
    vr::GlbPose pose;
};

void MeshBuild(benchmark::State& state) {
    LargeMeshes meshes;
    for (auto _ : state) benchmark::DoNotOptimize(meshes.build());
}
BENCHMARK(MeshBuild)->Name("Inspect/large/meshBuild")->Unit(benchmark::kMillisecond);

void EmbreeCommit(benchmark::State& state) {
    LargeMeshes meshes;
    // Built once, outside the timing, as the source of the geometry copied below.
    const std::vector<vr::PrimitiveRead> built = meshes.build();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::shared_ptr<vr::Mesh>> copies;
        for (const vr::PrimitiveRead& read : built) {
            // Every iteration commits new meshes that carry nothing but positions and triangles,
            // so no commit starts from a mesh that was committed before. The copying is kept out
            // of the time by the pause.
            auto copy = std::make_shared<vr::Mesh>();
            copy->positions = read.mesh->positions;
            copy->triangles = read.mesh->triangles;
            copies.push_back(std::move(copy));
        }
        state.ResumeTiming();
        for (auto& m : copies) meshes.assets.commitMesh(m);
    }
}
BENCHMARK(EmbreeCommit)->Name("Inspect/large/embree")->Unit(benchmark::kMillisecond);

// Node import of N glTF nodes: flat (N children sharing one mesh), a chain of
// depth N (each link showing the mesh), or flat under host world matrices
// with N node states.
enum class Shape { flat, chain, host };

struct NodePackage {
    NodePackage(Shape shape, int count) {
        GlbBuilder b;
        // Only the mesh from this call is used, as mesh 0; the node list is replaced as a whole
        // further down.
        b.addMeshNode({{"POSITION", b.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3")}});
        Json nodes = Json::array({{{"mesh", 0}}});
        // The small offset adds up along a chain, where node 500 ends at z = 0.5, while in the
        // flat shape every child stays at z = 0.001.
        for (int n = 1; n < count; ++n) nodes.push_back({{"mesh", 0}, {"translation", {0, 0, 1e-3}}});
        if (shape == Shape::chain) {
            // Stops one short so that the last node has no child. Children are indices into one
            // flat array, so even a deep chain does not nest the JSON.
            for (int n = 0; n + 1 < count; ++n) nodes[n]["children"] = {n + 1};
        } else {
            Json children = Json::array();
            for (int n = 1; n < count; ++n) children.push_back(n);
            nodes[0]["children"] = std::move(children);
        }
        b.json["nodes"] = std::move(nodes);
        const std::string bytes = b.glb();
        package.addAsset("model", "glb", "models/nodes.glb", bytes);
        Json& root = package.addMeshNode("inst", "model", "/nodes/0");
        if (shape == Shape::host) {
            root["transformAuthority"] = "hostWorldMatrix";
            root["parentId"] = nullptr;
            // The host gives the whole matrix, so the separate transform parts are set to null.
            // Matrices are listed column by column: the translation x is the thirteenth value,
            // which is `n` in the node states below.
            root["translation"] = root["rotation"] = root["scale"] = nullptr;
            root["worldMatrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            Json& states = package.scene["importedNodeStates"];
            // Node ids are derived from the digest of the GLB, so it must be taken from the very
            // bytes given to the package. One digest serves all nodes.
            const std::string digest = vr::sha(bytes);
            for (int n = 0; n < count; ++n)
                states.push_back({{"nodeOccurrenceId", vr::nodeId("inst", digest, "/nodes/" + std::to_string(n))},
                                  {"transformAuthority", "hostWorldMatrix"},
                                  {"worldMatrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, n, 0, 0, 1}},
                                  {"visible", true},
                                  {"castShadow", true},
                                  {"receiveShadow", true}});
        }
    }
    vr::test::Package package;
};

void NodeImport(benchmark::State& state, Shape shape, bool later) {
    const int count = static_cast<int>(state.range(0));
    NodePackage p(shape, count);
    std::unique_ptr<vr::Engine> engine;
    // The untimed build here makes every timed one a repeat on the same engine.
    if (later) {
        engine = std::make_unique<vr::Engine>(p.package.root(), p.package.scene);
        engine->build(0.0);
    }
    for (auto _ : state) {
        if (!later) {
            state.PauseTiming();
            // For a first evaluation, the old engine is destroyed and a new one made while the
            // clock is stopped, so the timed build never finds results of an earlier iteration.
            engine.reset();
            engine = std::make_unique<vr::Engine>(p.package.root(), p.package.scene);
            state.ResumeTiming();
        }
        engine->build(0.0);
    }
    // The rate is nodes per second over all iterations, and inverting it gives seconds per node:
    // 10,000 nodes in 50 ms show as 5 microseconds.
    state.counters["perNode"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The argument must be the bare name of a Shape enumerator, as it is pasted into the benchmark's
// name and also used as Shape::shape.
#define NODE_IMPORT(shape)                                                                                     \
    BENCHMARK_CAPTURE(NodeImport, shape##_first, Shape::shape, false)                                          \
        ->Name("NodeImport/" #shape "/first")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(NodeImport, shape##_later, Shape::shape, true)                                           \
        ->Name("NodeImport/" #shape "/later")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)

NODE_IMPORT(flat);
NODE_IMPORT(chain);
NODE_IMPORT(host);

}  // namespace

// Native mesh payload reading against the document's way on the same bytes:
// readMeshPayload against vr::parse + vr::validate("GeometryPayload"), both
// in MB/s of payload text per thread (thread CPU time), timed one after the
// other in every iteration (ratio = reader MB/s / baseline MB/s).
//
// grid: a flat grid of 500k triangles with normals and one UV set, as the
// engine benchmarks build it. models: the vertices of the two sample GLB
// models (a textured box and a skinned quad: positions, normals, first UV
// set), repeated to 500k triangles, each copy turned and moved in float
// arithmetic as an exporter that bakes instance transforms writes them.
#include "core/json_io.h"
#include "core/schema.h"
#include "engine/assets/mesh_payload_reader.h"
#include "engine/gltf/gltf.h"
#include "engine_package.h"
#include "render_scene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <filesystem>

namespace {
using Json = nlohmann::json;

constexpr std::size_t triangleTarget = 500'000;

double threadSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

const std::string& gridText() {
    static const std::string text = [] {
        const auto cells = static_cast<std::size_t>(std::lround(std::sqrt(triangleTarget / 2.0)));
        return vr::test::gridPayload(cells).dump();
    }();
    return text;
}

// The triangle primitives of a sample model with positions, normals and a
// first UV set.
std::vector<vr::test::MeshData> sampleMeshes(const std::filesystem::path& model) {
    const std::string bytes = vr::read(model);
    vr::gltf::Document doc = vr::gltf::parse(bytes);
    vr::gltf::loadBuffers(doc, nullptr);  // GLB files: everything lies in their BIN chunk
    vr::gltf::validate(doc);
    std::vector<vr::test::MeshData> meshes;
    for (const vr::gltf::Mesh& mesh : doc.meshes)
        for (const vr::gltf::Primitive& primitive : mesh.primitives) {
            const auto position = vr::gltf::findAttribute(primitive.attributes, "POSITION");
            const auto normal = vr::gltf::findAttribute(primitive.attributes, "NORMAL");
            const auto uv = vr::gltf::findAttribute(primitive.attributes, "TEXCOORD_0");
            if (!position || !normal || !uv || !primitive.indices) continue;
            vr::test::MeshData out;
            auto append = [&doc](std::vector<float>& values, std::size_t accessor, std::size_t n) {
                const vr::gltf::Accessor& a = doc.accessors[accessor];
                for (std::uint64_t i = 0; i < a.count; ++i) {
                    float element[4];
                    vr::gltf::readFloats(a, i, element, n);
                    values.insert(values.end(), element, element + n);
                }
            };
            append(out.positions, *position, 3);
            append(out.normals, *normal, 3);
            append(out.uv0, *uv, 2);
            const vr::gltf::Accessor& list = doc.accessors[*primitive.indices];
            for (std::uint64_t i = 0; i < list.count; ++i) out.indices.push_back(vr::gltf::readIndex(list, i));
            meshes.push_back(std::move(out));
        }
    return meshes;
}

// Empty when the shared sample models are not there.
const std::string& modelText() {
    static const std::string text = []() -> std::string {
        const std::filesystem::path samples = GLTF_SAMPLES;
        if (!std::filesystem::exists(samples)) return "";
        std::vector<vr::test::MeshData> meshes = sampleMeshes(samples / "BoxTextured-glTF-Binary/BoxTextured.glb");
        for (vr::test::MeshData& mesh : sampleMeshes(samples / "simple_skin/quad_skin.glb"))
            meshes.push_back(std::move(mesh));

        vr::test::MeshData all;
        for (std::size_t copy = 0; all.indices.size() < 3 * triangleTarget; ++copy) {
            const vr::test::MeshData& mesh = meshes[copy % meshes.size()];
            const float angle = 0.1f * static_cast<float>(copy % 63), c = std::cos(angle), s = std::sin(angle);
            const float dx = 2.5f * static_cast<float>(copy % 100), dy = 2.5f * static_cast<float>(copy / 100 % 100),
                        dz = -1.75f * static_cast<float>(copy / 10000);
            const auto base = static_cast<std::uint32_t>(all.positions.size() / 3);
            for (std::size_t v = 0; v < mesh.positions.size() / 3; ++v) {
                const float* p = &mesh.positions[3 * v];
                const float* n = &mesh.normals[3 * v];
                all.positions.insert(all.positions.end(),
                                     {c * p[0] - s * p[1] + dx, s * p[0] + c * p[1] + dy, p[2] + dz});
                all.normals.insert(all.normals.end(), {c * n[0] - s * n[1], s * n[0] + c * n[1], n[2]});
                all.uv0.insert(all.uv0.end(), {mesh.uv0[2 * v], mesh.uv0[2 * v + 1]});
            }
            for (std::uint32_t index : mesh.indices) all.indices.push_back(base + index);
        }
        return vr::test::meshPayload(all).dump();
    }();
    return text;
}

void payloadRead(benchmark::State& state, const std::string& (*payload)()) {
    const std::string& bytes = payload();
    if (bytes.empty()) return state.SkipWithError("no shared sample models");
    if (!vr::readMeshPayloadDirect(bytes)) return state.SkipWithError("the payload is not read directly");
    double readerSeconds = 0, baselineSeconds = 0;
    for (auto _ : state) {
        double start = threadSeconds();
        vr::MeshPayload read = vr::readMeshPayload(bytes);
        const double reader = threadSeconds() - start;
        benchmark::DoNotOptimize(read);

        start = threadSeconds();
        Json document = vr::parse(bytes);
        vr::validate("GeometryPayload", document);
        baselineSeconds += threadSeconds() - start;
        benchmark::DoNotOptimize(document);

        readerSeconds += reader;
        state.SetIterationTime(reader);
    }
    const double megabytes = static_cast<double>(bytes.size()) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["MBps"] = megabytes / readerSeconds;
    state.counters["baseline_MBps"] = megabytes / baselineSeconds;
    state.counters["ratio"] = baselineSeconds / readerSeconds;
}
BENCHMARK_CAPTURE(payloadRead, grid, gridText)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(payloadRead, models, modelText)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

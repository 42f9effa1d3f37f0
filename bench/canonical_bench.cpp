/*
 * Times the JSON and hashing primitives on made-up input: writing canonical text, parsing with and
 * without the extra checks, and digesting a flat byte string. The input is built before each
 * timing loop, so only the call inside the loop counts. Both parsers read the same text at the
 * same sizes, which makes their bytes per second directly comparable.
 */
#include "core/canonical.h"
#include "core/json_io.h"

#include <benchmark/benchmark.h>

namespace {

// A scene-sized document: many small objects with mixed numbers and strings.
nlohmann::json sampleDocument(int nodes) {
    nlohmann::json list = nlohmann::json::array();
    // Node 3 gets the translation {1.5, -3e-7, 1e21 + 3}. Doubles near 1e21 lie 131072 apart, so
    // there the 3 is lost in rounding. Node 0 has a null parent, node 3 names "node-2".
    for (int i = 0; i < nodes; ++i)
        list.push_back({{"id", "node-" + std::to_string(i)},
                        {"translation", {i * 0.5, -i * 1e-7, 1e21 + i}},
                        {"visible", i % 2 == 0},
                        {"parentId", i == 0 ? nlohmann::json(nullptr) : nlohmann::json("node-" + std::to_string(i - 1))}});
    return {{"nodes", list}};
}

void canonicalText(benchmark::State& state) {
    const auto document = sampleDocument(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vr::jcs(document));
}
BENCHMARK(canonicalText)->Arg(10000);

void parseDocument(benchmark::State& state) {
    const std::string text = sampleDocument(static_cast<int>(state.range(0))).dump();
    for (auto _ : state) benchmark::DoNotOptimize(vr::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parseDocument)->Arg(10000)->Arg(100000);

// The baseline: the library's own parser without the duplicate-key and
// depth checks; parseDocument should stay within a small factor of it.
void parsePlain(benchmark::State& state) {
    const std::string text = sampleDocument(static_cast<int>(state.range(0))).dump();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parsePlain)->Arg(10000)->Arg(100000);

void digest(benchmark::State& state) {
    const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(vr::sha(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
// 1 << 24 is 16,777,216 bytes, or 16 MiB.
BENCHMARK(digest)->Arg(1 << 24);

}  // namespace

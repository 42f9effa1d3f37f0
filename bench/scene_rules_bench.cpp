/*
 * Times vr::validateScene on generated scenes of 100,000 nodes, once as a single parent chain and
 * once as all roots, so the cost of depth can be told from the cost of count.
 */
#include "core/scene_rules.h"
#include "support/fixtures.h"

#include <benchmark/benchmark.h>

namespace {

using Json = nlohmann::json;

// A scene of `count` nodes, either one parent chain or all roots.
Json sceneWithNodes(int count, bool chain) {
    Json scene = vr::test::validScene();
    Json nodes = Json::array();
    Json node = scene["nodes"][0];
    for (int i = 0; i < count; ++i) {
        node["id"] = "n" + std::to_string(i);
        // Json() is null and marks a root. In a chain n0 is the root, n1 has parent "n0" and n2
        // has parent "n1".
        node["parentId"] = chain && i > 0 ? Json("n" + std::to_string(i - 1)) : Json();
        nodes.push_back(node);
    }
    scene["nodes"] = std::move(nodes);
    scene["lights"][0]["nodeId"] = "n0";
    return scene;
}

void validateChain(benchmark::State& state) {
    const Json scene = sceneWithNodes(static_cast<int>(state.range(0)), true);
    for (auto _ : state) vr::validateScene(scene);
}
BENCHMARK(validateChain)->Arg(100000)->Unit(benchmark::kMillisecond);

void validateFlat(benchmark::State& state) {
    const Json scene = sceneWithNodes(static_cast<int>(state.range(0)), false);
    for (auto _ : state) vr::validateScene(scene);
}
BENCHMARK(validateFlat)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

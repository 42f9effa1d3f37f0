#pragma once

// The import report a render's engine gives for a package: what inspect,
// whose engine makes no acceleration structures, must report exactly.

#include "core/error.h"
#include "engine/render/render.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace vr::test {

// A ray-tracing engine built for the package and evaluated once at the start
// of its timeline, as a render does; the report of its failure when that fails.
inline nlohmann::json tracedImportReport(const std::filesystem::path& root, const nlohmann::json& scene) {
    try {
        Engine engine(root, scene, MeshUse::rayTracing);
        engine.build(engine.assets().scene().at("timelineStartSeconds").get<double>());
        EXPECT_TRUE(engine.evaluated().topScene) << "a traced evaluation has its top-level scene";
        return engine.assets().importReport();
    } catch (const Error& error) {
        return failedImportReport(error);
    }
}

}  // namespace vr::test

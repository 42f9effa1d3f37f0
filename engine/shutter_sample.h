#pragma once

#include "core/control.h"
#include "engine/film.h"

#include <nlohmann/json.hpp>

#include <tbb/task_arena.h>

#include <filesystem>

namespace vr {

class Engine;

// One shutter sample of one output frame, on an engine already evaluated at
// the sample's time.
struct ShutterSample {
    const Engine& engine;
    const nlohmann::json& camera;  // the job's camera record of the base scene
    const nlohmann::json& job;
    const std::filesystem::path& output;
    Control& control;
    EventSink& emit;
    tbb::task_arena& arena;
    Film& film;  // the frame; this sample adds its share
    int outputIndex = 0;
    int step = 0;
    bool toon = false;  // outlines possible
};

// Runs the sample's passes band by band in the render's arena: the camera
// of this evaluation, the outline switch, a fresh pass state, then per band
// the contour pass (outlines only) and the tile pass.
void renderShutterSample(const ShutterSample& sample);

}  // namespace vr

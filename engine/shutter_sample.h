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

// Runs the sample's passes in the render's arena with the camera of this
// evaluation and a fresh pass state; outlines only for the toon backend.
void renderShutterSample(const ShutterSample& sample);

}  // namespace vr

#pragma once

#include "core/control.h"
#include "engine/job/job_plan.h"

#include <tbb/task_arena.h>

#include <filesystem>

namespace vr {

// One shutter sample of one output frame, on an engine already evaluated at
// the sample's time.
struct ShutterSample {
    const Engine& engine;
    const JobPlan& plan;
    const std::filesystem::path& output;
    Control& control;
    EventSink& emit;
    tbb::task_arena& arena;
    Film& film;  // the frame; this sample adds its share
    LivePreview& live;  // the render's live preview writer
    int outputIndex = 0;
    int step = 0;
};

// Runs the sample's passes in the render's arena with the camera of this
// evaluation and a fresh pass state; outlines only when the plan allows them.
void renderShutterSample(const ShutterSample& sample);

}  // namespace vr

#pragma once

#include "core/control.h"
#include "engine/checkpoint_chain.h"
#include "engine/display_image.h"
#include "engine/film.h"

#include <cstdint>

namespace vr {

// The job's frame geometry and sampling counts.
struct FrameShape {
    int width = 0;
    int height = 0;
    int spp = 0;
    int steps = 0;
    int frameCount = 0;
    std::int64_t startFrame = 0;
};

FrameShape frameShape(const nlohmann::json& job);

// A finished frame leaves the driver: its float file and PNG twin, its record
// in the next "rendering" checkpoint, then both "completedFrame" events (the
// twin as it lies on disk).
void publishFrame(const Film& film, int outputIndex, const FrameShape& shape, const DisplaySettings& display,
                  CheckpointChain& checkpoints, EventSink& emit);

}  // namespace vr

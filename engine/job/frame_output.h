#pragma once

#include "core/control.h"
#include "engine/job/checkpoint_chain.h"
#include "engine/job/job_plan.h"

namespace vr {

// A finished frame leaves the driver: its float file and PNG twin, its record
// in the next "rendering" checkpoint, then both "completedFrame" events (the
// twin as it lies on disk).
void publishFrame(const Film& film, int outputIndex, const FrameShape& shape, const DisplaySettings& display,
                  CheckpointChain& checkpoints, EventSink& emit);

}  // namespace vr

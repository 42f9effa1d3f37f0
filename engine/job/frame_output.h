#pragma once

#include "core/control.h"
#include "engine/job/checkpoint_chain.h"
#include "engine/job/job_plan.h"

namespace vr {

// A finished frame leaves the driver: its float file and PNG twin, its record
// in the next "rendering" checkpoint, then both "completedFrame" events (the
// twin as it lies on disk). The twin is encoded on a thread of its own while
// the float file is written and hashed; the files are written in that order.
// The frame is recorded only once the live previews claimed for it are
// written, so that a failed one fails the frame as it would have failed its
// pass.
void publishFrame(const Film& film, int outputIndex, const FrameShape& shape, const DisplaySettings& display,
                  LivePreview& live, CheckpointChain& checkpoints, EventSink& emit);

}  // namespace vr

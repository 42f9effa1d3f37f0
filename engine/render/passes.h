#pragma once

#include "engine/render/shading_view.h"
#include "engine/render/tile_pass.h"

namespace vr {

// Whether a shutter sample draws outlines, and the widest one it draws.
struct OutlineSwitch {
    bool active = false;
    float maxWidth = 0.0f;
};

// On for the toon model when any instance's material has an enabled outline
// of positive width.
OutlineSwitch outlineSwitch(const ShadingView& view, bool toon);

// Wall-clock seconds of one sample's passes by phase, summed over its bands;
// for benchmarks.
struct PassTimes {
    double contourFill = 0.0;
    double edgeMarking = 0.0;
    double dilation = 0.0;
    double tiles = 0.0;
};

// The contour and tile passes of one shutter sample, band by band from the
// top: with outlines, bands of 8 tile rows, each with its contour grid
// (budget check, fill, edge marking, dilation) before its tile pass. Adds the
// phases' times to `times` when it is not null.
void renderPasses(const TilePassInputs& inputs, PassState& state, tbb::task_arena& arena, const OutlineSwitch& outlines,
                  PassTimes* times = nullptr);

}  // namespace vr

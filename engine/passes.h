#pragma once

#include "engine/tile_pass.h"

namespace vr {

// Whether a shutter sample draws outlines, and the widest one it draws.
struct OutlineSwitch {
    bool active = false;
    float maxWidth = 0.0f;
};

// On for the toon model when any instance's material has an enabled outline
// of positive width.
OutlineSwitch outlineSwitch(const Engine& engine, bool toon);

// The contour and tile passes of one shutter sample, band by band from the
// top: with outlines, bands of 8 tile rows, each with its contour grid
// (budget check, fill, edge marking, dilation) before its tile pass.
void renderPasses(const TilePassInputs& inputs, PassState& state, tbb::task_arena& arena, const OutlineSwitch& outlines);

}  // namespace vr

/*
 * Renders one shutter sample by walking the image in horizontal bands, each finishing its contour
 * work before its tiles are drawn. outlineSwitch decides beforehand whether contour work happens
 * and how wide a margin it needs. The bands must run in order, because each hands the rows it
 * shares with the next one on and all of them reuse one grid's storage.
 */
#include "engine/render/passes.h"

#include <algorithm>
#include <chrono>

namespace vr {

namespace {

using Clock = std::chrono::steady_clock;

// Adds the time since the last lap to one phase, when phases are timed.
class PhaseClock {
public:
    explicit PhaseClock(PassTimes* times) : times_(times) {
        if (times_) last_ = Clock::now();
    }
    // Each lap begins where the previous one ended, so work between two laps is charged to the
    // later one. Grid shaping and the copy of shared rows therefore count as contour fill.
    void lap(double PassTimes::*phase) {
        if (!times_) return;
        const Clock::time_point now = Clock::now();
        times_->*phase += std::chrono::duration<double>(now - last_).count();
        last_ = now;
    }

private:
    PassTimes* times_;
    Clock::time_point last_;
};

}  // namespace

OutlineSwitch outlineSwitch(const ShadingView& view, bool toon) {
    OutlineSwitch outlines;
    if (!toon) return outlines;
    for (const Instance& instance : view.instances()) {
        const MaterialData& material = view.materialOf(instance);
        if (material.outlineEnabled && material.outlineWidthPx > 0.0f) {
            outlines.active = true;
            // One grid serves all instances of a band, so it is shaped for the widest outline.
            outlines.maxWidth = std::max(outlines.maxWidth, material.outlineWidthPx);
        }
    }
    return outlines;
}

void renderPasses(const TilePassInputs& inputs, PassState& state, tbb::task_arena& arena, const OutlineSwitch& outlines,
                  PassTimes* times) {
    const int width = inputs.camera.width, height = inputs.camera.height;
    const int tilesY = (height + tileSize - 1) / tileSize;
    // With outlines, 20 tile rows give bands starting at rows 0, 8 and 16, the last one 4 rows
    // high. Without them a single band spans the image.
    const int bandRows = outlines.active ? 8 : tilesY;
    PhaseClock clock(times);
    ContourGrid grid;    // one allocation for every band
    ContourGrid shared;  // the rows of the band above's grid this band's grid starts with
    for (int tileRow = 0; tileRow < tilesY; tileRow += bandRows) {
        Band band;
        band.tileRow = tileRow;
        band.rowStart = tileSize * tileRow;
        band.rowEnd = std::min(tileSize * (tileRow + bandRows), height);
        if (outlines.active) {
            shapeContourGrid(grid, width, band.rowStart, band.rowEnd, outlines.maxWidth, inputs.quality.filterRadius);
            contourPass(inputs.view, inputs.camera, grid, arena, &shared);
            // Taken right after the fill, before edges are marked and dilated, for the next band's
            // contourPass. In the first band `shared` is still empty.
            shared = sharedRows(grid, band.rowEnd);
            clock.lap(&PassTimes::contourFill);
            const std::vector<EdgeCell> edges = markEdges(grid, inputs.camera.near, arena);
            clock.lap(&PassTimes::edgeMarking);
            dilateEdges(inputs.view, grid, edges, arena);
            clock.lap(&PassTimes::dilation);
            // The pointer holds good for this band's tile pass only, since the next band reshapes
            // the same grid.
            band.grid = &grid;
        }
        tilePass(inputs, band, state, arena);
        clock.lap(&PassTimes::tiles);
    }
}

}  // namespace vr

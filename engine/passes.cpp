/*
 * Decides whether outlines are drawn and runs the passes of one shutter sample in horizontal
 * bands. With outlines, a band's contour grid must be filled, marked and dilated before its tile
 * pass reads it.
 */
#include "engine/passes.h"

#include "engine/engine.h"

#include <algorithm>

namespace vr {

OutlineSwitch outlineSwitch(const Engine& engine, bool toon) {
    OutlineSwitch outlines;
    if (!toon) return outlines;
    for (const Instance& instance : engine.instances) {
        const MaterialData& material = engine.materialOf(instance);
        if (material.outlineEnabled && material.outlineWidthPx > 0.0f) {
            outlines.active = true;
            outlines.maxWidth = std::max(outlines.maxWidth, material.outlineWidthPx);
        }
    }
    return outlines;
}

void renderPasses(const TilePassInputs& inputs, PassState& state, tbb::task_arena& arena, const OutlineSwitch& outlines) {
    const int width = inputs.camera.width, height = inputs.camera.height;
    const int tilesY = (height + tileSize - 1) / tileSize;
    // Without outlines one band spans the image. With them, 20 tile rows make bands starting at
    // rows 0, 8 and 16, the last one clipped to the image height.
    const int bandRows = outlines.active ? 8 : tilesY;
    for (int tileRow = 0; tileRow < tilesY; tileRow += bandRows) {
        Band band;
        band.tileRow = tileRow;
        band.rowStart = tileSize * tileRow;
        band.rowEnd = std::min(tileSize * (tileRow + bandRows), height);
        // Lives for one iteration, so only one band's grid is held at a time and band.grid must
        // not be kept beyond tilePass().
        ContourGrid grid;
        if (outlines.active) {
            grid = makeContourGrid(width, band.rowStart, band.rowEnd, outlines.maxWidth, inputs.quality.filterRadius);
            contourPass(inputs.engine, inputs.camera, grid, arena);
            // markEdges() is an argument, so it finishes before dilateEdges() starts.
            dilateEdges(inputs.engine, grid, markEdges(grid, inputs.camera.near), arena);
            band.grid = &grid;
        }
        tilePass(inputs, band, state, arena);
    }
}

}  // namespace vr

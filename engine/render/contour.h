#pragma once

#include "engine/render/camera.h"
#include "engine/render/shading_view.h"

#include <tbb/task_arena.h>

#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

namespace vr {

// The first visible surface behind one half-pixel cell.
struct ContourCell {
    const Instance* instance = nullptr;  // null for background
    glm::vec3 normal{0.0f};              // geometric normal
    float depth = 0.0f;                  // view-space depth
    bool edge = false;
};

// Cells of one row band plus a margin of `margin` pixels on every side,
// 2 x 2 cells per pixel, row-major.
struct ContourGrid {
    std::vector<ContourCell> cells;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t margin = 0;
    std::int32_t rowStart = 0;  // first pixel row of the band
};

// Shapes `grid` for a band, keeping the memory it has: the contour pass
// writes every cell. Over 512 MiB it fails with IMPORT_LIMIT_EXCEEDED
// "Contour grid exceeds budget" before allocating.
void shapeContourGrid(ContourGrid& grid, int frameWidth, int bandRowStart, int bandRowEnd, float maxOutlineWidth,
                      float filterRadius);

// Fills every cell, tracing one camera ray per cell, in parallel over grid
// rows in `arena`.
// The first rows of `filled`, a grid of the same width and margin that
// starts at the same row (the rows the band above shares, taken before its
// edges were marked), are copied instead: their cells stand for the same
// film positions.
void contourPass(const ShadingView& view, const Camera& camera, ContourGrid& grid, tbb::task_arena& arena,
                 const ContourGrid* filled = nullptr);

// The rows of a filled grid that the grid of the band below it starts with,
// as a grid starting at the band's end row.
ContourGrid sharedRows(const ContourGrid& grid, int bandRowEnd);

struct EdgeCell {
    std::int32_t x = 0;  // column
    std::int32_t y = 0;  // row
};

// Cells on the front side of a silhouette, depth step or crease, in
// row-major order; rows in parallel in `arena`.
std::vector<EdgeCell> markEdges(const ContourGrid& grid, float near, tbb::task_arena& arena);

// Widens each listed cell by its instance's outline width, over cells of the
// same instance only; rows in parallel in `arena`.
void dilateEdges(const ShadingView& view, ContourGrid& grid, const std::vector<EdgeCell>& edges,
                 tbb::task_arena& arena);

}  // namespace vr

#include "engine/render/contour.h"

#include "core/error.h"
#include "engine/render/ray_query.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace vr {
namespace {

constexpr std::uint64_t contourBudgetBytes = 536870912;

void fillCell(const ShadingView& view, const Camera& camera, float px, float py, ContourCell& cell) {
    cell = ContourCell{};
    const Ray ray = cameraRay(camera, px, py);
    std::optional<RayFootprint> footprint;  // made for the first surface that reads it
    float start = camera.near;
    TriangleHit triangle;
    for (int passed = 0; nearestHit(view, ray.origin, ray.direction, start, camera.far, triangle);) {
        const Surface surface = cameraSurface(view, camera, px, py, ray, triangle, SurfaceUse::geometry, footprint);
        if (view.materialOf(*surface.instance).opacityMode != OpacityMode::blend && coverage(view, surface) != 0.0f) {
            cell.instance = surface.instance;
            cell.normal = surface.geometricNormal;
            cell.depth = -(camera.view * glm::vec4(surface.position, 1.0f)).z;
            return;
        }
        if (++passed == maxPassedSurfaces) throw Error("TRANSPARENCY_LIMIT", "Too many transparent surfaces");
        start = nextAbove(surface.distance, start);
    }
}

// Whether neighbour n puts q on the front side of an outline.
bool marks(const ContourCell& q, const ContourCell& n, float near) {
    if (!n.instance) return true;
    if (n.instance == q.instance) {
        const float step = std::fabs(q.depth - n.depth) / std::max(std::min(q.depth, n.depth), near);
        if (!(step > 0.01f) && !(glm::dot(q.normal, n.normal) < 0.70710677f)) return false;
    }
    if (q.depth < n.depth - 1e-6f) return true;
    if (std::fabs(q.depth - n.depth) > 1e-6f) return false;
    // Equal depths: the instance whose occurrence id sorts first is in front.
    return q.instance->occurrenceId.compare(n.instance->occurrenceId) <= 0;
}

}  // namespace

void shapeContourGrid(ContourGrid& grid, int frameWidth, int bandRowStart, int bandRowEnd, float maxOutlineWidth,
                      float filterRadius) {
    // A margin this wide could never fit the budget; the test keeps NaN and
    // infinities away from the integer conversion.
    const double margin = std::ceil(static_cast<double>(maxOutlineWidth) + filterRadius) + 1.0;
    if (!(margin >= 1.0 && margin <= 65536.0)) throw Error("IMPORT_LIMIT_EXCEEDED", "Contour grid exceeds budget");
    const std::uint64_t m = static_cast<std::uint64_t>(margin);
    const std::uint64_t width = 4 * m + 2 * static_cast<std::uint64_t>(frameWidth);
    const std::uint64_t height = 4 * m + 2 * static_cast<std::uint64_t>(bandRowEnd - bandRowStart);
    if (width * height * sizeof(ContourCell) > contourBudgetBytes)
        throw Error("IMPORT_LIMIT_EXCEEDED", "Contour grid exceeds budget");
    grid.margin = static_cast<std::int32_t>(m);
    grid.width = static_cast<std::int32_t>(width);
    grid.height = static_cast<std::int32_t>(height);
    grid.rowStart = bandRowStart;
    grid.cells.resize(width * height);
}

void contourPass(const ShadingView& view, const Camera& camera, ContourGrid& grid, tbb::task_arena& arena,
                 const ContourGrid* filled) {
    // Cell positions are sums of quarters and integers far below 2^21 (frames
    // of at most 16384 rows, margins within the budget), exact in float: a
    // shared row's cells were traced from the very positions of this grid's.
    std::int32_t copied = 0;
    if (filled && filled->width == grid.width && filled->margin == grid.margin && filled->rowStart == grid.rowStart) {
        copied = std::min(filled->height, grid.height);
        const std::size_t count = static_cast<std::size_t>(copied) * grid.width;
        std::copy_n(filled->cells.begin(), count, grid.cells.begin());
    }
    arena.execute([&] {
        tbb::parallel_for(
            copied, grid.height,
            [&](int i) {
                const float py = (static_cast<float>(i) + 0.5f) / 2.0f + static_cast<float>(grid.rowStart - grid.margin);
                ContourCell* row = grid.cells.data() + static_cast<std::size_t>(i) * grid.width;
                for (int j = 0; j < grid.width; ++j) {
                    const float px = (static_cast<float>(j) + 0.5f) / 2.0f - static_cast<float>(grid.margin);
                    fillCell(view, camera, px, py, row[j]);
                }
            },
            tbb::auto_partitioner());
    });
}

ContourGrid sharedRows(const ContourGrid& grid, int bandRowEnd) {
    // Row i stands for py = (i + 0.5) / 2 + rowStart - margin: the rows from
    // bandRowEnd - margin down to the grid's end.
    const std::int32_t first = 2 * (bandRowEnd - grid.rowStart);
    ContourGrid rows;
    rows.width = grid.width;
    rows.margin = grid.margin;
    rows.rowStart = bandRowEnd;
    rows.height = std::max(grid.height - first, 0);
    if (rows.height > 0)
        rows.cells.assign(grid.cells.begin() + static_cast<std::ptrdiff_t>(first) * grid.width, grid.cells.end());
    return rows;
}

std::vector<EdgeCell> markEdges(const ContourGrid& grid, float near, tbb::task_arena& arena) {
    // Rows in parallel, each into a list of its own, joined in row order.
    const std::int32_t w = grid.width;
    std::vector<std::vector<EdgeCell>> rows(static_cast<std::size_t>(std::max(grid.height, 0)));
    arena.execute([&] {
        tbb::parallel_for(1, grid.height - 1, [&](std::int32_t y) {
            for (std::int32_t x = 1; x + 1 < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                const ContourCell& q = grid.cells[i];
                if (!q.instance) continue;
                if (marks(q, grid.cells[i - 1], near) || marks(q, grid.cells[i + 1], near) ||
                    marks(q, grid.cells[i - w], near) || marks(q, grid.cells[i + w], near))
                    rows[static_cast<std::size_t>(y)].push_back({x, y});
            }
        });
    });
    std::vector<EdgeCell> edges;
    for (const auto& row : rows) edges.insert(edges.end(), row.begin(), row.end());
    return edges;
}

void dilateEdges(const ShadingView& view, ContourGrid& grid, const std::vector<EdgeCell>& edges,
                 tbb::task_arena& arena) {
    // Each edge cell's disc radius in cells; 0 marks nothing (no outline, or
    // one of no width).
    std::vector<int> radius(edges.size());
    int widest = 0;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const auto [x, y] = edges[e];
        const MaterialData& material = view.materialOf(*grid.cells[static_cast<std::size_t>(y) * grid.width + x].instance);
        if (!material.outlineEnabled || !(material.outlineWidthPx > 0.0f)) continue;
        // A disc wider than the grid covers all of it.
        radius[e] = static_cast<int>(std::min(std::ceil(2.0f * material.outlineWidthPx), float(grid.width + grid.height)));
        widest = std::max(widest, radius[e]);
    }
    // Rows are marked in parallel, each by the edge cells within reach of it;
    // marks only ever turn on, so the result is that of one pass in list order.
    arena.execute([&] {
        tbb::parallel_for(0, grid.height, [&](int row) {
            auto first = std::lower_bound(edges.begin(), edges.end(), row - widest,
                                          [](const EdgeCell& e, int y) { return e.y < y; });
            ContourCell* cells = grid.cells.data() + static_cast<std::size_t>(row) * grid.width;
            for (auto it = first; it != edges.end() && it->y <= row + widest; ++it) {
                const int r = radius[static_cast<std::size_t>(it - edges.begin())];
                const int dy = row - it->y;
                if (r == 0 || dy * dy > r * r) continue;
                const Instance* instance = grid.cells[static_cast<std::size_t>(it->y) * grid.width + it->x].instance;
                for (int dx = -r; dx <= r; ++dx) {
                    const int cx = it->x + dx;
                    if (cx < 0 || cx >= grid.width || dx * dx + dy * dy > r * r) continue;
                    if (cells[cx].instance == instance) cells[cx].edge = true;
                }
            }
        });
    });
}

}  // namespace vr

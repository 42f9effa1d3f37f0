/*
 * Renders a band of tiles in parallel and adds the result to a film shared by the shutter steps.
 * Each tile runs its pixels, each pixel weighs its jittered samples by the reconstruction filter,
 * and each sample follows one camera ray through its transparent layers. Tiles write separate
 * pixels of the film without a lock; the set of tiles in flight, the live copy and the progress
 * reports are handled under the pass mutex. Errors are thrown from inside a tile and leave through
 * the parallel loop.
 */
#include "engine/render/tile_pass.h"

#include "core/error.h"
#include "core/filter.h"
#include "core/sample_hash.h"
#include "engine/render/ray_query.h"
#include "engine/render/shading.h"

#include <tbb/parallel_for.h>

#include <cmath>
#include <vector>

namespace vr {
namespace {

using Clock = std::chrono::steady_clock;

// The least time between two live snapshots, 0.4 seconds; the one for the last tile does not wait
// for it.
constexpr auto liveSpacing = std::chrono::nanoseconds(400000000);

// Premultiplied colour and alpha of one camera sample through its
// transparency layers, front to back.
struct SampleResult {
    glm::vec3 rgb{0.0f};
    float transmittance = 1.0f;
};

SampleResult traceSample(const TilePassInputs& in, const Band& band, int x, int y, int s, float px, float py) {
    const ShadingView& view = in.view;
    const Ray ray = cameraRay(in.camera, px, py);
    std::optional<RayFootprint> footprint;  // made for the first surface that reads it
    SampleResult result;
    // Both counts run over the whole ray: `passed` is not reset when a covering layer is found, so
    // the limit holds across all layers together.
    int layers = 0, passed = 0;
    float start = in.camera.near;
    Surface surface;
    for (;;) {
        float cov = 0.0f;
        bool found = false;
        TriangleHit triangle;
        while (nearestHit(view, ray.origin, ray.direction, start, in.camera.far, triangle)) {
            surface = cameraSurface(view, in.camera, px, py, ray, triangle, SurfaceUse::shading, footprint);
            cov = coverage(view, surface);
            // Moves on past this surface whether it covers or not, so both the inner loop and the
            // next layer begin behind it.
            start = nextAbove(surface.distance, start);
            if (cov != 0.0f) {
                found = true;
                break;
            }
            if (++passed == maxPassedSurfaces) throw Error("TRANSPARENCY_LIMIT", "Too many transparent surfaces");
        }
        if (!found) break;
        // Reached only when a further covering surface turns up. With `maxLayers` 1, an opaque
        // surface leaves a transmittance of 0 and ends the loop first, given a cutoff of 0 or
        // more.
        if (layers >= in.quality.maxLayers) throw Error("TRANSPARENCY_LIMIT", "Camera layers exceeded");
        glm::vec3 L = shade(view, in.quality, surface, ray.direction, x, y, s, in.shutterStep);
        const MaterialData& material = view.materialOf(*surface.instance);
        if (band.grid && material.opacityMode != OpacityMode::blend) {
            const ContourGrid& grid = *band.grid;
            // The contour grid has two cells per pixel each way, and its rows count from the
            // band's first row. With a margin of 1, px = 10.75 gives floor(21.5) = 21, then cell
            // 23.
            const float fx = std::floor(2.0f * px), fy = std::floor(2.0f * (py - static_cast<float>(band.rowStart)));
            // Film positions lie within the filter radius of the frame, far inside int range.
            const int gx = static_cast<int>(fx) + 2 * grid.margin, gy = static_cast<int>(fy) + 2 * grid.margin;
            if (gx >= 0 && gx < grid.width && gy >= 0 && gy < grid.height) {
                const ContourCell& cell = grid.cells[static_cast<std::size_t>(gy) * grid.width + gx];
                // The outline replaces the shaded colour only where the cell's edge belongs to the
                // instance just hit, so other layers on the ray keep their own colour.
                if (cell.edge && cell.instance == surface.instance) L = material.outlineColor;
            }
        }
        ++layers;
        // Each layer is weighed by what the layers before it let through: two of coverage 0.5
        // count 0.5 and 0.25, leaving a transmittance of 0.25.
        result.rgb += L * (result.transmittance * cov);
        result.transmittance *= 1.0f - cov;
        // Written as a negated comparison so that a NaN transmittance ends the loop too.
        if (!(result.transmittance > in.quality.transmittanceCutoff)) break;
    }
    return result;
}

Rgba renderPixel(const TilePassInputs& in, const Band& band, int x, int y) {
    const QualitySettings& q = in.quality;
    const float r = q.filterRadius;
    // Offsets are spread over a square of side 2r, so each filter value is multiplied by that
    // square's area, 4 for a radius of 1.
    const float area = 4.0f * r * r;
    glm::vec3 colourSum(0.0f);
    float alphaSum = 0.0f;
    double weightSum = 0.0, absWeightSum = 0.0;
    for (int s = 0; s < q.spp; ++s) {
        auto hashed = [&](std::uint32_t purpose) {
            return unit(sampleHash({q.seed, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                    static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(in.shutterStep), purpose, 0u, 0u}));
        };
        float ox = (2.0f * hashed(0) - 1.0f) * r, oy = (2.0f * hashed(1) - 1.0f) * r;
        float w = area * filter(ox, r, q.filterKind) * filter(oy, r, q.filterKind);
        // Samples of zero weight are still traced, but if all of them had none, the division by
        // the weight sum would fail. Moving the last one to the pixel centre avoids that.
        if (w == 0.0f && s == q.spp - 1 && absWeightSum == 0.0) {
            // Every sample so far had no weight: take the last at the centre.
            ox = oy = 0.0f;
            const float centre = filter(0.0f, r, q.filterKind);
            w = area * centre * centre;
        }
        const SampleResult sample = traceSample(in, band, x, y, s, static_cast<float>(x) + 0.5f + ox,
                                                static_cast<float>(y) + 0.5f + oy);
        colourSum += sample.rgb * w;
        alphaSum += (1.0f - sample.transmittance) * w;
        weightSum += w;
        absWeightSum += std::fabs(w);
    }
    // Signed weights can cancel, so their sum is compared with the sum of their magnitudes; the
    // tolerance is relative above 1 and absolute below.
    const double threshold = absWeightSum > 1.0 ? absWeightSum * 1e-12 : 1e-12;
    if (std::fabs(weightSum) <= threshold)
        throw Error("FILTER_WEIGHT_DEGENERATE", "Degenerate reconstruction weights");
    const float wf = static_cast<float>(weightSum);
    const float alpha = alphaSum / wf;
    Rgba pixel(0.0f);
    if (alpha > 0.0f) {
        // Filtering can push alpha above 1. Colour is premultiplied, so it shrinks by the same
        // factor: alpha 1.25 with colour 2.5 becomes 1 and 2. An alpha of zero or less leaves the
        // pixel black and transparent.
        const float a = std::min(alpha, 1.0f);
        pixel = Rgba(colourSum / wf * (a / alpha), a);
    }
    if (!std::isfinite(pixel.r) || !std::isfinite(pixel.g) || !std::isfinite(pixel.b) || !std::isfinite(pixel.a))
        throw Error("FRAME_NONFINITE", "Nonfinite film");
    return pixel;
}

struct TileRect {
    int x0, y0, x1, y1;
};

// Tiles are numbered row by row across the frame: with 5 across, tile 7 is column 2 of row 1.
// Those at the right and bottom edges are cut to the frame.
TileRect tileRect(std::int32_t t, int width, int height) {
    const int tilesX = tilesAcross(width);
    const int x0 = tileSize * (t % tilesX), y0 = tileSize * (t / tilesX);
    return {x0, y0, std::min(x0 + tileSize, width), std::min(y0 + tileSize, height)};
}

nlohmann::json regionsOf(const std::set<std::int32_t>& tiles, int width, int height) {
    nlohmann::json regions = nlohmann::json::array();
    for (std::int32_t t : tiles) {
        const TileRect r = tileRect(t, width, height);
        regions.push_back({{"x", r.x0}, {"y", r.y0}, {"width", r.x1 - r.x0}, {"height", r.y1 - r.y0}});
    }
    return regions;
}

// The "live.json" record of a claimed snapshot; the writer adds the image's
// digest and length.
nlohmann::json liveRecord(const TilePassInputs& in, const std::set<std::int32_t>& regions, std::int32_t completed,
                          std::int32_t total) {
    const int width = in.camera.width, height = in.camera.height;
    return {{"jobId", in.jobId},
            {"outputIndex", in.outputIndex},
            {"width", width},
            {"height", height},
            {"regions", regionsOf(regions, width, height)},
            {"completedTiles", completed},
            {"totalTiles", total}};
}

// Hands the live film as it stands, with the tiles in flight and tile t, to
// the writer, which encodes and writes it while the tiles go on.
void claimLive(const TilePassInputs& in, PassState& state, std::int32_t t, std::int32_t completed,
               std::int32_t total) {
    // The caller holds the pass mutex and has already taken tile t out of the set, so t is put
    // back into this copy to have its region listed.
    std::set<std::int32_t> regions = state.inFlightTiles;
    regions.insert(t);
    Film film;
    if (completed == total) {
        film = std::move(state.liveFilm);  // no tile of this sample changes it any more
    } else {
        // The snapshot gets its own copy because later tiles go on changing `liveFilm` while the
        // writer works.
        film = state.live->spareFilm();
        film.assign(state.liveFilm.begin(), state.liveFilm.end());
    }
    state.live->submit(
        {in.output, std::move(film), in.camera.width, in.camera.height, in.display, liveRecord(in, regions, completed, total)});
}

}  // namespace

// The last write is set one second back, beyond the required spacing, so the first snapshot need
// not wait.
PassState::PassState(Film& film, int width, int height, LivePreview* live)
    : film(film),
      liveEnabled(live && static_cast<std::int64_t>(width) * height <= maxLivePixels),
      live(live),
      lastLiveWrite(Clock::now() - std::chrono::seconds(1)) {
    // Without a preview, or above the pixel limit, `live` may be null and `liveFilm` stays empty;
    // later uses must check `liveEnabled`.
    if (!liveEnabled) return;
    liveFilm = live->spareFilm();
    liveFilm.assign(film.begin(), film.end());
}

void renderTile(const TilePassInputs& in, const Band& band, PassState& state, std::int32_t i) {
    // Cancel and pause are looked at only before a tile starts: one under way is finished, and one
    // skipped here is never counted as completed.
    if (in.control.cancel.load(std::memory_order_acquire) || in.control.pause.load(std::memory_order_acquire)) return;
    const int width = in.camera.width, height = in.camera.height;
    const int tilesX = tilesAcross(width);
    // `i` counts from the start of the band, `t` from the start of the frame.
    const std::int32_t t = band.tileRow * tilesX + i;
    {
        std::lock_guard lock(state.passMutex);
        state.inFlightTiles.insert(t);
    }

    const TileRect rect = tileRect(t, width, height);
    const float steps = static_cast<float>(in.shutterSteps);
    // Needs no lock because tiles do not overlap. Each shutter step adds its share, a quarter of
    // the pixel with four steps, so the film must persist from step to step.
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x)
            state.film[static_cast<std::size_t>(y) * width + x] += renderPixel(in, band, x, y) / steps;

    // Counts the tiles of the whole frame, not of the band, to match a counter that runs on from
    // band to band.
    const std::int32_t total = tilesX * ((height + tileSize - 1) / tileSize);
    std::lock_guard lock(state.passMutex);
    state.inFlightTiles.erase(t);
    // Raised with the mutex held, so the reports below go out one at a time and in rising order.
    const std::int32_t completed = state.tileCounter.fetch_add(1) + 1;
    // Copying the finished tile under the mutex keeps half-rendered tiles out of the live film.
    if (state.liveEnabled)
        for (int y = rect.y0; y < rect.y1; ++y)
            std::copy_n(state.film.begin() + static_cast<std::ptrdiff_t>(y) * width + rect.x0, rect.x1 - rect.x0,
                        state.liveFilm.begin() + static_cast<std::ptrdiff_t>(y) * width + rect.x0);
    // Limits reports to about twenty a pass: 100 tiles report every fifth one, and fewer than 40
    // report each. Snapshots are considered only at these steps as well.
    const std::int32_t step = std::max(total / 20, 1);
    if (completed % step != 0 && completed != total) return;
    // A write under way blocks a claim, but not the last tile's, which the
    // writer takes next: the preview always ends on the finished pass.
    const auto now = Clock::now();
    if (state.liveEnabled &&
        (completed == total || (!state.live->busy() && now - state.lastLiveWrite >= liveSpacing))) {
        state.lastLiveWrite = now;
        claimLive(in, state, t, completed, total);
    }
    in.emit("progress", {{"stage", "rendering"}, {"completed", completed}, {"total", total}});
}

void tilePass(const TilePassInputs& in, const Band& band, PassState& state, tbb::task_arena& arena) {
    // A partial row of tiles at the end of the band counts as a full one.
    const std::int32_t n = tilesAcross(in.camera.width) * ((band.rowEnd - band.rowStart + tileSize - 1) / tileSize);
    if (n <= 0) return;
    // Running inside the given arena applies its thread limit to the loop. The call returns once
    // all tiles are done, and an exception from one stops further tiles and reaches the caller.
    arena.execute([&] {
        tbb::parallel_for(
            std::int32_t(0), n, std::int32_t(1), [&](std::int32_t i) { renderTile(in, band, state, i); },
            tbb::auto_partitioner());
    });
}

}  // namespace vr

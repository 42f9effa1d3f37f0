#pragma once

#include "core/control.h"
#include "engine/render/camera.h"
#include "engine/render/contour.h"
#include "engine/render/display_image.h"
#include "engine/render/film.h"
#include "engine/render/live_preview.h"
#include "engine/render/render_settings.h"
#include "engine/render/shading_view.h"

#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>

namespace vr {

inline constexpr int tileSize = 16;
// Frames up to this many pixels keep a live preview.
inline constexpr std::int64_t maxLivePixels = 4194304;

// The state of one shutter sample's passes, made afresh for each sample.
struct PassState {
    // A live preview only with a writer (null: none) and a frame small enough.
    PassState(Film& film, int width, int height, LivePreview* live);

    Film& film;  // the frame's accumulation, kept by the frame driver
    std::mutex passMutex;  // guards the members below it and the "progress" emission
    std::atomic<std::int32_t> tileCounter{0};
    std::set<std::int32_t> inFlightTiles;
    bool liveEnabled = false;
    LivePreview* live = nullptr;  // the render's writer; a write under way blocks claims
    Film liveFilm;  // what the live preview shows; a copy of `film` at the start
    std::chrono::steady_clock::time_point lastLiveWrite;
};

// A run of tile rows; with outlines, its contour grid.
struct Band {
    std::int32_t tileRow = 0;
    std::int32_t rowStart = 0;
    std::int32_t rowEnd = 0;
    const ContourGrid* grid = nullptr;
};

// Everything a tile pass reads, fixed for the pass.
struct TilePassInputs {
    const ShadingView& view;
    QualitySettings quality;
    Camera camera;  // its width and height are the frame's
    int shutterStep = 0;
    int shutterSteps = 1;
    // The live preview: its directory, the record's job id and output index,
    // and the display transform of its image.
    std::filesystem::path output;
    std::string_view jobId;
    int outputIndex = 0;
    const DisplaySettings& display;
    const Control& control;
    const EventSink& emit;
};

inline int tilesAcross(int width) {
    return (width + tileSize - 1) / tileSize;
}

// Renders every tile of the band in `arena`, one task per tile; the first
// failure of any tile cancels the rest and is rethrown here.
void tilePass(const TilePassInputs& inputs, const Band& band, PassState& state, tbb::task_arena& arena);

// Band tile number i: its pixels into the film, then progress and the live preview.
void renderTile(const TilePassInputs& inputs, const Band& band, PassState& state, std::int32_t i);

}  // namespace vr

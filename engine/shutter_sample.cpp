#include "engine/shutter_sample.h"

#include "core/error.h"
#include "engine/camera.h"
#include "engine/contour.h"
#include "engine/engine.h"
#include "engine/render_settings.h"
#include "engine/tile_pass.h"

#include <algorithm>

namespace vr {

using Json = nlohmann::json;

namespace {

// The camera node's world matrix at this evaluation; an evaluated scene
// without that node has no camera.
const glm::mat4& cameraWorld(const Engine& engine, const Json& camera) {
    auto found = engine.worldMatrices.find(camera.at("nodeId").get<std::string>());
    if (found == engine.worldMatrices.end()) throw Error("REFERENCE_MISSING", "Camera node missing");
    return found->second;
}

// The widest enabled outline among the evaluation's instances; 0 when none
// is drawn.
float widestOutline(const Engine& engine) {
    float widest = 0.0f;
    for (const Instance& instance : engine.instances) {
        const Json& outline = instance.material->material.at("outline");
        if (outline.at("enabled") == true) widest = std::max(widest, outline.at("widthPx").get<float>());
    }
    return widest;
}

}  // namespace

void renderShutterSample(const ShutterSample& sample) {
    const Json& job = sample.job;
    const int width = job.at("width").get<int>();
    const int height = job.at("height").get<int>();
    const TilePassInputs inputs{sample.engine,
                                job,
                                qualitySettings(job),
                                makeCamera(sample.camera, cameraWorld(sample.engine, sample.camera), width, height),
                                sample.step,
                                job.at("quality").at("shutter").at("steps").get<int>(),
                                sample.outputIndex,
                                sample.output,
                                sample.control,
                                sample.emit};
    const float outlineWidth = sample.toon ? widestOutline(sample.engine) : 0.0f;
    const bool outlines = outlineWidth > 0.0f;
    PassState state(sample.film, width, height);

    // Contour grids are made per band of 8 tile rows to bound their memory;
    // without outlines one band covers the frame.
    const int tilesDown = (height + tileSize - 1) / tileSize;
    const int bandRows = outlines ? 8 : tilesDown;
    for (int tileRow = 0; tileRow < tilesDown; tileRow += bandRows) {
        Band band{tileRow, tileSize * tileRow, std::min(tileSize * (tileRow + bandRows), height), nullptr};
        if (!outlines) {
            tilePass(inputs, band, state, sample.arena);
            continue;
        }
        ContourGrid grid =
            makeContourGrid(width, band.rowStart, band.rowEnd, outlineWidth, inputs.quality.filterRadius);
        contourPass(sample.engine, inputs.camera, grid, sample.arena);
        dilateEdges(sample.engine, grid, markEdges(grid, inputs.camera.near));
        band.grid = &grid;
        tilePass(inputs, band, state, sample.arena);
    }
}

}  // namespace vr

#pragma once

// Rendering one evaluated scene: the engine that owns the assets, the
// evaluations and their shading views, the cameras of shutter samples, the
// contour and tile passes into a film, the live preview and the display image.

#include "engine/render/camera.h"
#include "engine/render/display_image.h"
#include "engine/render/engine.h"
#include "engine/render/film.h"
#include "engine/render/live_preview.h"
#include "engine/render/passes.h"
#include "engine/render/render_settings.h"

#pragma once

// The engine's doors: rendering a job and inspecting a package.

#include "core/control.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string_view>

namespace vr {

// The one door into rendering: picks the backend for the job's integrator
// version and renders the job on the calling thread. `request` is null
// without a layer request. Every failure is thrown.
void render(const std::filesystem::path& package, const std::filesystem::path& output, const nlohmann::json& scene,
            const nlohmann::json& job, const nlohmann::json& request, Control& control, EventSink emit);

// A way of rendering a job; the backends differ only in whether they draw
// toon outlines.
class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    virtual std::string_view id() const = 0;
    virtual void render(const std::filesystem::path& package, const std::filesystem::path& output,
                        const nlohmann::json& scene, const nlohmann::json& job, const nlohmann::json& request,
                        Control& control, EventSink emit) const = 0;
};

class ToonCpuBackend : public RenderBackend {
public:
    std::string_view id() const override;
    void render(const std::filesystem::path& package, const std::filesystem::path& output,
                const nlohmann::json& scene, const nlohmann::json& job, const nlohmann::json& request,
                Control& control, EventSink emit) const override;
};

class PbrCpuBackend : public RenderBackend {
public:
    std::string_view id() const override;
    void render(const std::filesystem::path& package, const std::filesystem::path& output,
                const nlohmann::json& scene, const nlohmann::json& job, const nlohmann::json& request,
                Control& control, EventSink emit) const override;
};

class StandardCpuBackend : public RenderBackend {
public:
    std::string_view id() const override;
    void render(const std::filesystem::path& package, const std::filesystem::path& output,
                const nlohmann::json& scene, const nlohmann::json& job, const nlohmann::json& request,
                Control& control, EventSink emit) const override;
};

// "toon-cpu", "pbr-cpu" or "standard-cpu"; any other id fails with
// "CAPABILITY_UNSUPPORTED".
std::unique_ptr<RenderBackend> makeRenderBackend(std::string_view id);

// The frame driver of every backend. Renders one job into `output`: checks,
// lease, engine, resume, then every frame's shutter samples, files,
// checkpoint and events. Returns when the job completes, pauses or is
// cancelled; throws on any failure. `toon` enables the outline pass.
void renderDirect(const std::filesystem::path& package, const std::filesystem::path& output,
                  const nlohmann::json& scene, const nlohmann::json& job, const nlohmann::json& request,
                  Control& control, EventSink emit, bool toon);

// What importing the package finds, without rendering: an engine for the
// package and `scene` (as read from "scene.json", not yet checked) evaluated
// once at the start of the timeline. Every vr::Error of the import becomes a
// failed "ImportReport"; other exceptions reach the caller.
nlohmann::json inspect(const std::filesystem::path& package, const nlohmann::json& scene);

}  // namespace vr

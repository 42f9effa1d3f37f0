/*
 * Chooses a backend from the job's integrator version and hands the job to it. The version maps to
 * a backend id, the id to an object, and that object calls the shared frame driver with outlines
 * on or off. An unsupported version fails before the driver runs, so before the output directory
 * is touched.
 */
#include "engine/job/job.h"

#include "core/error.h"

namespace vr {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// The backend id of an integrator version; a job without a string version
// is refused like an unknown one.
std::string_view backendFor(const Json& job) {
    auto unsupported = [] { return Error("CAPABILITY_UNSUPPORTED", "Render integrator unsupported"); };
    // The job has not been validated yet at this point, as that happens in renderDirect. Each
    // level is therefore tested before it is read, and a malformed job gives the same error as an
    // unknown version.
    if (!job.is_object()) throw unsupported();
    auto quality = job.find("quality");
    if (quality == job.end() || !quality->is_object()) throw unsupported();
    auto version = quality->find("integratorVersion");
    if (version == quality->end() || !version->is_string()) throw unsupported();
    // A reference into the job, which avoids a copy. The returned views point to string literals
    // instead, so they stay valid after the job is gone.
    const std::string& text = version->get_ref<const std::string&>();
    if (text == "toon-direct-v1.2") return "toon-cpu";
    if (text == "pbr-direct-v1") return "pbr-cpu";
    if (text == "standard-direct-v1") return "standard-cpu";
    throw unsupported();
}

// The physically based and standard integrators are told apart per pixel by
// the job's integrator version; only the toon backend draws outlines.
void renderWithoutOutlines(const fs::path& package, const fs::path& output, const Json& scene, const Json& job,
                           const Json& request, Control& control, EventSink emit) {
    renderDirect(package, output, scene, job, request, control, std::move(emit), false);
}

}  // namespace

std::string_view ToonCpuBackend::id() const {
    return "toon-cpu";
}

void ToonCpuBackend::render(const fs::path& package, const fs::path& output, const Json& scene, const Json& job,
                            const Json& request, Control& control, EventSink emit) const {
    // The last argument turns the outline pass on; the other two backends pass false.
    renderDirect(package, output, scene, job, request, control, std::move(emit), true);
}

std::string_view PbrCpuBackend::id() const {
    return "pbr-cpu";
}

void PbrCpuBackend::render(const fs::path& package, const fs::path& output, const Json& scene, const Json& job,
                           const Json& request, Control& control, EventSink emit) const {
    renderWithoutOutlines(package, output, scene, job, request, control, std::move(emit));
}

std::string_view StandardCpuBackend::id() const {
    return "standard-cpu";
}

void StandardCpuBackend::render(const fs::path& package, const fs::path& output, const Json& scene,
                                const Json& job, const Json& request, Control& control, EventSink emit) const {
    renderWithoutOutlines(package, output, scene, job, request, control, std::move(emit));
}

// The ids must match those backendFor returns: a new integrator version needs an entry there, and
// a new backend one here as well.
std::unique_ptr<RenderBackend> makeRenderBackend(std::string_view id) {
    if (id == "toon-cpu") return std::make_unique<ToonCpuBackend>();
    if (id == "pbr-cpu") return std::make_unique<PbrCpuBackend>();
    if (id == "standard-cpu") return std::make_unique<StandardCpuBackend>();
    throw Error("CAPABILITY_UNSUPPORTED", "Render backend unsupported");
}

void render(const fs::path& package, const fs::path& output, const Json& scene, const Json& job,
            const Json& request, Control& control, EventSink emit) {
    // Owned here until the render returns. With "pbr-direct-v1" the id is "pbr-cpu" and the job
    // runs without outlines.
    const std::unique_ptr<RenderBackend> backend = makeRenderBackend(backendFor(job));
    backend->render(package, output, scene, job, request, control, std::move(emit));
}

}  // namespace vr

#include "engine/job/job.h"

#include "core/error.h"
#include "engine/render/render.h"

namespace vr {

nlohmann::json inspect(const std::filesystem::path& package, const nlohmann::json& scene) {
    try {
        // inspect traces no ray: its engine only checks what a render's would build.
        Engine engine(package, scene, MeshUse::checksOnly);
        // The assets checked their own copy of the scene, so its members are there.
        engine.build(engine.assets().scene().at("timelineStartSeconds").get<double>());
        return engine.takeImportReport();
    } catch (const Error& error) {
        return failedImportReport(error);
    }
}

}  // namespace vr

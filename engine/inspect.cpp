#include "engine/inspect.h"

#include "core/error.h"
#include "engine/engine.h"
#include "engine/import_report.h"


namespace vr {

nlohmann::json inspect(const std::filesystem::path& package, const nlohmann::json& scene) {
    try {
        Engine engine(package, scene);
        // The engine checked its own copy of the scene, so its members are there.
        engine.build(engine.scene["timelineStartSeconds"].get<double>());
        return engine.importReport;
    } catch (const Error& error) {
        return failedImportReport(error);
    }
}

}  // namespace vr

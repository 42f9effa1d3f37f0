#pragma once

#include "core/canonical.h"
#include "evaluation.h"
#include "engine_package.h"
#include "support/glb_builder.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace vr::test {

// A package of one GLB "model" at "models/model.glb" with one instance root
// "inst" of glTF node `gltfNode`; tests edit `package.scene` before `engine()`.
struct GlbPackage {
    explicit GlbPackage(const GlbBuilder& builder, int gltfNode = 0) : bytes(builder.glb()) {
        package.addAsset("model", "glb", "models/model.glb", bytes);
        addRoot("inst", gltfNode);
    }
    nlohmann::json& addRoot(const std::string& id, int gltfNode = 0) {
        return package.addMeshNode(id, "model", "/nodes/" + std::to_string(gltfNode));
    }
    nlohmann::json& node(const std::string& id) {
        for (nlohmann::json& node : package.scene["nodes"])
            if (node["id"] == id) return node;
        throw std::out_of_range("no node " + id);
    }
    // The package's scene evaluated once at `time`.
    std::unique_ptr<Evaluation> engine(double time = 0.0) {
        auto made = std::make_unique<Evaluation>(package.root(), package.scene);
        made->evaluate(time);
        return made;
    }
    std::string digest() const { return sha(bytes); }

    std::string bytes;
    Package package;
};

// One triangle with POSITION and any `extra` attributes.
inline std::size_t addTriangle(GlbBuilder& b, const nlohmann::json& extra = nlohmann::json::object()) {
    nlohmann::json attributes = {{"POSITION", b.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3")}};
    attributes.update(extra);
    return b.addMeshNode(attributes);
}

}  // namespace vr::test

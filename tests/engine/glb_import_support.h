#pragma once

#include "core/canonical.h"
#include "engine/engine.h"
#include "support/glb_builder.h"
#include "support/scene_package.h"

#include <memory>
#include <string>

namespace vr::test {

// A package of one GLB "model" at "models/model.glb" with one instance root
// "inst" of glTF node 0; tests edit `package.scene` before `engine()`.
struct GlbPackage {
    explicit GlbPackage(const GlbBuilder& builder, int gltfNode = 0) : bytes(builder.glb()) {
        package.addAsset("model", "glb", "models/model.glb", bytes);
        package.addInstance("inst", "model", gltfNode);
    }
    // An engine built once at time 0.
    std::unique_ptr<Engine> engine(double time = 0.0) {
        auto made = std::make_unique<Engine>(package.write(), package.scene);
        made->build(time);
        return made;
    }
    std::string digest() const { return sha(bytes); }

    std::string bytes;
    ScenePackage package;
};

// One triangle (or `vertices` points in a row) with POSITION only.
inline std::size_t addTriangle(GlbBuilder& b, const nlohmann::json& extra = nlohmann::json::object()) {
    nlohmann::json attributes = {{"POSITION", b.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3")}};
    attributes.update(extra);
    return b.addMeshNode(attributes);
}

}  // namespace vr::test

#pragma once

#include "core/canonical.h"
#include "evaluation.h"
#include "engine_package.h"
#include "support/glb_builder.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

// A fault of one primitive: found while the walk meets it (lines, no
// POSITION) or only once its vertices are read (a NaN normal, four indices,
// texture coordinates of three components that vertex 0 fails at before
// the NaN position of vertex 2 could fail).
enum class PrimitiveFault { none, lines, noPosition, nanNormal, fourIndices, wideUvBeforeNanPosition };

// Node 2 with children 0 and 1, each showing a triangle of its own with the
// given fault: the walk meets node 0's primitive before node 1's.
inline GlbBuilder twoPrimitives(PrimitiveFault first, PrimitiveFault second) {
    GlbBuilder b;
    for (PrimitiveFault fault : {first, second}) {
        nlohmann::json attributes = {{"POSITION", b.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3")}};
        const float normalZ = fault == PrimitiveFault::nanNormal ? std::nanf("") : 1.0f;
        attributes["NORMAL"] = b.addFloats({0, 0, 1, 0, 0, normalZ, 0, 0, 1}, "VEC3");
        if (fault == PrimitiveFault::noPosition) attributes.erase("POSITION");
        if (fault == PrimitiveFault::wideUvBeforeNanPosition) {
            attributes["POSITION"] = b.addFloats({0, 0, 0, 1, 0, 0, 0, std::nanf(""), 0}, "VEC3");
            attributes["TEXCOORD_0"] = b.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        }
        std::vector<std::uint16_t> indices = {0, 1, 2};
        if (fault == PrimitiveFault::fourIndices) indices.push_back(0);
        b.addMeshNode(attributes, b.addIndices16(indices));
        if (fault == PrimitiveFault::lines) b.json["meshes"].back()["primitives"][0]["mode"] = 1;
    }
    b.json["nodes"].push_back({{"children", {0, 1}}});
    b.json["scenes"] = {{{"nodes", {2}}}};
    return b;
}

}  // namespace vr::test

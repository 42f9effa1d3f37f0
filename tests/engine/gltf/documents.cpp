/*
 * Builds the glTF input for tests: one document that uses many features at once, variants that
 * differ in one place, and a loaded form. richDocument gives the JSON and bytes, edited changes or
 * removes a single value in a copy of a JSON document, and loadGlb takes finished bytes through
 * parsing, buffer loading and validation in that order.
 */
#include "documents.h"

namespace vr::test {

using Json = nlohmann::json;

GlbBuilder richDocument() {
    GlbBuilder b;
    // Accessors are numbered in the order they are added, from 0 here to 10 for the morph weight
    // output. The JSON below refers to them by number, so a new one belongs at the end.
    b.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    b.addIndices16({0, 1, 2});
    b.addFloats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    b.addFloats({0, 0, 1, 0, 0, 1}, "VEC2");
    b.addAccessor(std::string(12, '\0'), 5121, "VEC4", 3);
    b.addFloats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    std::vector<float> binds;
    // Indices 0, 5, 10 and 15 are the diagonal, so this makes two identity matrices, one for each
    // joint of the skin.
    for (int m = 0; m < 2; ++m)
        for (int i = 0; i < 16; ++i) binds.push_back(i % 5 == 0 ? 1.0f : 0.0f);
    b.addFloats(binds, "MAT4");
    b.addFloats({0, 1}, "SCALAR");
    b.addFloats({0, 0, 0, 1, 0, 0.7071f, 0, 0.7071f}, "VEC4");
    b.addFloats({0, 0, 0.5f, 0, 0, 0.5f, 0, 0, 0.5f}, "VEC3");
    b.addFloats({0, 1}, "SCALAR");
    std::size_t imageView = b.addView(std::string("\x89PNG\r\n\x1a\n", 8));

    b.addMeshNode({{"POSITION", 0}, {"NORMAL", 2}, {"TEXCOORD_0", 3}, {"JOINTS_0", 4}, {"WEIGHTS_0", 5}}, 1);
    Json& mesh = b.json["meshes"][0];
    mesh["weights"] = {0.5};
    mesh["primitives"][0]["material"] = 0;
    mesh["primitives"][0]["targets"] = Json::array({{{"POSITION", 9}}});
    b.json["nodes"][0]["skin"] = 0;
    b.json["nodes"][0]["children"] = {1};
    b.json["nodes"].push_back({{"children", {2}}, {"translation", {0, 1, 0}}});
    b.json["nodes"].push_back({{"rotation", {0, 0, 0, 1}}, {"camera", 0}});
    b.json["skins"] = Json::array({{{"joints", {1, 2}}, {"inverseBindMatrices", 6}, {"skeleton", 1}}});
    b.json["animations"] = Json::array({{
        {"samplers", Json::array({{{"input", 7}, {"output", 8}},
                                  {{"input", 7}, {"output", 10}, {"interpolation", "STEP"}}})},
        {"channels", Json::array({{{"sampler", 0}, {"target", {{"node", 2}, {"path", "rotation"}}}},
                                  {{"sampler", 1}, {"target", {{"node", 0}, {"path", "weights"}}}}})},
    }});
    b.json["images"] = Json::array({{{"bufferView", imageView}, {"mimeType", "image/png"}}});
    b.json["samplers"] = Json::array({{{"wrapS", 33648}, {"wrapT", 33071}}});
    b.json["textures"] = Json::array({{{"sampler", 0}, {"source", 0}}});
    b.json["materials"] = Json::array({{
        {"pbrMetallicRoughness",
         {{"baseColorFactor", {1, 1, 1, 0.5}},
          {"baseColorTexture",
           {{"index", 0}, {"extensions", {{"KHR_texture_transform", {{"offset", {0, 1}}, {"rotation", 1.5}}}}}}}}},
        {"normalTexture", {{"index", 0}, {"scale", 0.25}}},
        {"occlusionTexture", {{"index", 0}, {"strength", 0.75}}},
        {"emissiveTexture", {{"index", 0}, {"texCoord", 1}}},
        {"emissiveFactor", {0.1, 0.2, 0.3}},
        {"alphaMode", "MASK"},
        {"alphaCutoff", 0.25},
        {"doubleSided", true},
        {"extensions", {{"KHR_materials_unlit", Json::object()}}},
    }});
    b.json["cameras"] = Json::array({{{"type", "perspective"}, {"perspective", {{"yfov", 0.8}, {"znear", 0.1}}}}});
    return b;
}

Json edited(Json document, const std::string& pointer, const Json& value) {
    Json::json_pointer at(pointer);
    // The text "<erase>" is a marker and cannot be set as a value. Erasing needs an existing
    // parent object, while assigning creates missing members on the way.
    if (value == "<erase>") document.at(at.parent_pointer()).erase(at.back());
    else document[at] = value;
    return document;
}

std::unique_ptr<LoadedGlb> loadGlb(std::string bytes) {
    auto loaded = std::make_unique<LoadedGlb>();
    // The bytes move to their final place before parsing, because doc points into them. Returning
    // a unique_ptr keeps that address fixed.
    loaded->bytes = std::move(bytes);
    loaded->doc = gltf::parse(loaded->bytes);
    gltf::loadBuffers(loaded->doc, nullptr);
    gltf::validate(loaded->doc);
    return loaded;
}

}  // namespace vr::test

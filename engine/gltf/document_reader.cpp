/*
 * Builds a typed glTF document from parsed JSON. readDocument first measures the top-level arrays
 * into Counts, so that a reader can check an index into an array that has not been read yet; it
 * then reads the arrays one by one and finally links nodes to their parents. The small value
 * readers check type and range and throw one common error, so a failure yields no partial
 * document. Byte ranges and node cycles are not checked here, and unknown component types are kept
 * as they come.
 */
#include "engine/gltf/document_reader.h"

#include "core/error.h"
#include "core/float_cast.h"

#include <cmath>
#include <limits>

namespace vr::gltf {
namespace {

[[noreturn]] void fail() {
    throw Error("PACKAGE_INVALID", "GLB parse failed");
}

// The member `key` of an object, or null when it is absent.
const Json* member(const Json& object, const char* key) {
    // A member whose value is JSON null counts as present, so its reader gets the null and rejects
    // it. The pointer leads into `object` and lives only as long as that does.
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const Json& required(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value == nullptr) fail();
    return *value;
}

// Returns its argument, as asArray does, so that the check can be wrapped around a lookup or a
// loop range. The loops depend on it, because the JSON library also lets objects and scalars be
// iterated.
const Json& asObject(const Json& value) {
    if (!value.is_object()) fail();
    return value;
}

const Json& asArray(const Json& value) {
    if (!value.is_array()) fail();
    return value;
}

// A non-negative integer; 3.0 is accepted as 3.
std::uint64_t integer(const Json& value) {
    // The parser stores non-negative integers as unsigned. A negative integer is neither unsigned
    // nor a float, so it drops through to fail().
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_float()) {
        double number = value.get<double>();
        // 2^64 itself is not representable; the comparison is exact in double.
        if (number >= 0 && number < 18446744073709551616.0 && std::floor(number) == number)
            return static_cast<std::uint64_t>(number);
    }
    fail();
}

// Enumerated values (component types, modes, filters) saturate, so an
// out-of-range one is simply unknown.
std::uint32_t enumValue(const Json& value) {
    std::uint64_t number = integer(value);
    // A plain cast would wrap: 4294972422 would turn into 5126, glTF's code for float, and an
    // invalid file would look valid. Saturated, it becomes 4294967295.
    return number > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : static_cast<std::uint32_t>(number);
}

Index reference(const Json& value, std::size_t count) {
    std::uint64_t index = integer(value);
    // Later code indexes the arrays with these values without checking again, as viewBytes does
    // with a view's buffer. With an absent or empty array the count is 0 and each reference to it
    // fails.
    if (index >= count) fail();
    return static_cast<Index>(index);
}

float number(const Json& value) {
    if (!value.is_number()) fail();
    // JSON numbers are doubles and may not fit a float; when finiteFloat gives no value, the
    // document is rejected instead of carrying an infinity onwards.
    auto converted = finiteFloat(value.get<double>());
    if (!converted) fail();
    return *converted;
}

bool boolean(const Json& value) {
    // Only true and false pass; the numbers 0 and 1 are not taken as booleans.
    if (!value.is_boolean()) fail();
    return value.get<bool>();
}

std::string text(const Json& value) {
    if (!value.is_string()) fail();
    return value.get<std::string>();
}

template <std::size_t N>
std::array<float, N> floats(const Json& value) {
    // The length has to match exactly. The array test is needed as well, because a JSON object
    // with N members also reports size N.
    if (!value.is_array() || value.size() != N) fail();
    std::array<float, N> result;
    for (std::size_t i = 0; i < N; ++i) result[i] = number(value[i]);
    return result;
}

std::vector<float> floatList(const Json& value) {
    std::vector<float> result;
    // asArray does its check here, before the loop runs.
    result.reserve(asArray(value).size());
    for (const Json& element : value) result.push_back(number(element));
    return result;
}

// Keeps the full double precision and, unlike floatList, sets no float range. It serves the
// accessors' min and max, which may describe integers that a float cannot hold exactly, such as
// 16777217.
std::vector<double> doubleList(const Json& value) {
    std::vector<double> result;
    result.reserve(asArray(value).size());
    for (const Json& element : value) {
        if (!element.is_number()) fail();
        result.push_back(element.get<double>());
    }
    return result;
}

std::vector<std::string> textList(const Json& value) {
    std::vector<std::string> result;
    result.reserve(asArray(value).size());
    for (const Json& element : value) result.push_back(text(element));
    return result;
}

// Order and duplicates are kept, which matters for joints, where the position in the list is the
// joint's number.
std::vector<Index> referenceList(const Json& value, std::size_t count) {
    std::vector<Index> result;
    result.reserve(asArray(value).size());
    for (const Json& element : value) result.push_back(reference(element, count));
    return result;
}

// Optional members: the reader runs only when the member is present.
template <typename T, typename Read>
void optional(const Json& object, const char* key, T& target, Read read) {
    // When the member is absent, `target` keeps the default its struct gave it, or stays empty if
    // it is a std::optional. A present but invalid member still fails inside `read`.
    if (const Json* value = member(object, key)) target = read(*value);
}

Json extensionsOf(const Json& object) {
    const Json* value = member(object, "extensions");
    // Becomes a JSON null, so that callers can tell absent extensions from an empty object with
    // is_object().
    if (value == nullptr) return nullptr;
    // Returned by value, so the document owns a copy and does not depend on the parsed root
    // staying alive.
    return asObject(*value);
}

std::string nameOf(const Json& object) {
    // An absent name and an empty one look the same afterwards; a name that is not a string fails.
    const Json* value = member(object, "name");
    return value == nullptr ? std::string() : text(*value);
}

// The sizes of the document's arrays, for checking references before the
// arrays themselves are read.
struct Counts {
    std::size_t scenes, nodes, meshes, accessors, bufferViews, buffers, images, samplers, textures,
        materials, skins, animations, cameras;
};

std::size_t arraySize(const Json& root, const char* key) {
    const Json* value = member(root, key);
    // Also checks that a present member is an array, which readArray relies on.
    return value == nullptr ? 0 : asArray(*value).size();
}

// Each element of the top-level array `key`, read by `read`.
template <typename T, typename Read>
std::vector<T> readArray(const Json& root, const char* key, Read read) {
    std::vector<T> result;
    const Json* value = member(root, key);
    if (value == nullptr) return result;
    result.reserve(value->size());
    // Iterates without an array check, because readDocument has already passed the same keys
    // through arraySize. The elements keep their order, since their positions are the indices that
    // other objects refer to.
    for (const Json& element : *value) result.push_back(read(asObject(element)));
    return result;
}

Asset readAsset(const Json& object) {
    Asset asset;
    asset.version = text(required(object, "version"));
    // "major.minor"; only major versions 2 and later are glTF 2.
    std::size_t digits = 0;
    while (digits < asset.version.size() && asset.version[digits] >= '0' && asset.version[digits] <= '9') ++digits;
    // Requires digits followed by a dot: "2.0" passes this test, while "2", ".0" and "v2.0" fail.
    // What comes after the dot is not looked at.
    if (digits == 0 || digits == asset.version.size() || asset.version[digits] != '.') fail();
    std::uint64_t major = 0;
    // Stops as soon as the value reaches 2, so a very long number cannot overflow. "10.0" runs 1,
    // then 10, and passes; "1.0" ends at 1 and fails.
    for (std::size_t i = 0; i < digits && major < 2; ++i) major = major * 10 + (asset.version[i] - '0');
    if (major < 2) fail();
    optional(object, "minVersion", asset.minVersion, text);
    optional(object, "generator", asset.generator, text);
    optional(object, "copyright", asset.copyright, text);
    asset.extensions = extensionsOf(object);
    return asset;
}

// An absent uri is legal; loadBuffer then looks for the bytes in the BIN chunk. byteLength is only
// a claim at this point and is compared with the real data when the buffer is loaded.
Buffer readBuffer(const Json& object) {
    Buffer buffer;
    optional(object, "uri", buffer.uri, text);
    buffer.byteLength = integer(required(object, "byteLength"));
    buffer.name = nameOf(object);
    buffer.extensions = extensionsOf(object);
    return buffer;
}

BufferView readBufferView(const Json& object, const Counts& counts) {
    BufferView view;
    view.buffer = reference(required(object, "buffer"), counts.buffers);
    // Offset and length are taken as they come, up to 2^64 - 1. viewBytes checks them against the
    // loaded buffer with overflow-aware arithmetic.
    optional(object, "byteOffset", view.byteOffset, integer);
    view.byteLength = integer(required(object, "byteLength"));
    optional(object, "byteStride", view.byteStride, integer);
    optional(object, "target", view.target, enumValue);
    view.name = nameOf(object);
    view.extensions = extensionsOf(object);
    return view;
}

AccessorType accessorType(const Json& value) {
    std::string name = text(value);
    if (name == "SCALAR") return AccessorType::Scalar;
    if (name == "VEC2") return AccessorType::Vec2;
    if (name == "VEC3") return AccessorType::Vec3;
    if (name == "VEC4") return AccessorType::Vec4;
    if (name == "MAT2") return AccessorType::Mat2;
    if (name == "MAT3") return AccessorType::Mat3;
    if (name == "MAT4") return AccessorType::Mat4;
    // An unknown name is kept as Unknown instead of failing the whole document. Its component
    // count is 0, so reading such an accessor fails later.
    return AccessorType::Unknown;
}

// The index and value parts must both be present, and their views must exist, but the count and
// offsets are not compared with the size of those views. Reading elements of a sparse accessor
// fails in readFloats and readIndex.
AccessorSparse readSparse(const Json& object, const Counts& counts) {
    AccessorSparse sparse;
    sparse.count = integer(required(object, "count"));
    const Json& indices = asObject(required(object, "indices"));
    sparse.indicesBufferView = reference(required(indices, "bufferView"), counts.bufferViews);
    optional(indices, "byteOffset", sparse.indicesByteOffset, integer);
    sparse.indicesComponentType = enumValue(required(indices, "componentType"));
    const Json& values = asObject(required(object, "values"));
    sparse.valuesBufferView = reference(required(values, "bufferView"), counts.bufferViews);
    optional(values, "byteOffset", sparse.valuesByteOffset, integer);
    sparse.extensions = extensionsOf(object);
    return sparse;
}

// Fills in only what the JSON states. The data pointer, size and stride that element reads need
// are set by loadBuffers, after the buffers have their bytes. An accessor without a view is legal
// and reads as zeros.
Accessor readAccessor(const Json& object, const Counts& counts) {
    Accessor accessor;
    optional(object, "bufferView", accessor.bufferView, [&](const Json& v) { return reference(v, counts.bufferViews); });
    optional(object, "byteOffset", accessor.byteOffset, integer);
    accessor.componentType = enumValue(required(object, "componentType"));
    optional(object, "normalized", accessor.normalized, boolean);
    accessor.count = integer(required(object, "count"));
    accessor.type = accessorType(required(object, "type"));
    optional(object, "min", accessor.min, doubleList);
    optional(object, "max", accessor.max, doubleList);
    // Being set is itself the mark that readers test, so a document without this member must leave
    // it empty.
    optional(object, "sparse", accessor.sparse, [&](const Json& v) { return readSparse(asObject(v), counts); });
    accessor.name = nameOf(object);
    accessor.extensions = extensionsOf(object);
    return accessor;
}

// Used for a primitive's attributes and for each of its morph targets, since both map attribute
// names to accessors. Names are not checked against a list, so custom ones are kept.
std::vector<Attribute> readAttributes(const Json& object, const Counts& counts) {
    std::vector<Attribute> attributes;
    attributes.reserve(asObject(object).size());
    // JSON objects iterate in key order, so the list comes out sorted.
    for (const auto& [name, value] : object.items())
        attributes.push_back({name, reference(value, counts.accessors)});
    return attributes;
}

Primitive readPrimitive(const Json& object, const Counts& counts) {
    Primitive primitive;
    primitive.attributes = readAttributes(required(object, "attributes"), counts);
    optional(object, "indices", primitive.indices, [&](const Json& v) { return reference(v, counts.accessors); });
    optional(object, "material", primitive.material, [&](const Json& v) { return reference(v, counts.materials); });
    optional(object, "mode", primitive.mode, enumValue);
    // The order of the targets is kept because morph weights refer to them by position: weight 1
    // drives target 1. An absent list leaves the primitive without targets.
    if (const Json* targets = member(object, "targets"))
        for (const Json& target : asArray(*targets)) primitive.targets.push_back(readAttributes(target, counts));
    primitive.extensions = extensionsOf(object);
    return primitive;
}

Mesh readMesh(const Json& object, const Counts& counts) {
    Mesh mesh;
    // The member is required, but an empty array passes, so code that looks at the first primitive
    // has to test for that, as morphTargets does.
    for (const Json& primitive : asArray(required(object, "primitives")))
        mesh.primitives.push_back(readPrimitive(asObject(primitive), counts));
    optional(object, "weights", mesh.weights, floatList);
    mesh.name = nameOf(object);
    mesh.extensions = extensionsOf(object);
    return mesh;
}

Node readNode(const Json& object, const Counts& counts) {
    Node node;
    optional(object, "camera", node.camera, [&](const Json& v) { return reference(v, counts.cameras); });
    optional(object, "skin", node.skin, [&](const Json& v) { return reference(v, counts.skins); });
    optional(object, "mesh", node.mesh, [&](const Json& v) { return reference(v, counts.meshes); });
    optional(object, "children", node.children, [&](const Json& v) { return referenceList(v, counts.nodes); });
    // The flags record what the file stated, since the values alone cannot tell an explicit
    // identity from a default. computeNodeMatrices uses hasMatrix to choose between the matrix and
    // the TRS. A node that states both is accepted here with both kept.
    if (const Json* matrix = member(object, "matrix")) {
        node.hasMatrix = true;
        node.matrix = floats<16>(*matrix);
    }
    if (const Json* translation = member(object, "translation")) {
        node.hasTranslation = true;
        node.translation = floats<3>(*translation);
    }
    if (const Json* rotation = member(object, "rotation")) {
        node.hasRotation = true;
        // Kept in glTF's order x, y, z, w; the quaternion() helper reorders it for glm. The length
        // is not checked or normalized here.
        node.rotation = floats<4>(*rotation);
    }
    if (const Json* scale = member(object, "scale")) {
        node.hasScale = true;
        node.scale = floats<3>(*scale);
    }
    optional(object, "weights", node.weights, floatList);
    node.name = nameOf(object);
    node.extensions = extensionsOf(object);
    return node;
}

Scene readScene(const Json& object, const Counts& counts) {
    Scene scene;
    // Without this member the scene is simply empty.
    optional(object, "nodes", scene.nodes, [&](const Json& v) { return referenceList(v, counts.nodes); });
    scene.name = nameOf(object);
    scene.extensions = extensionsOf(object);
    return scene;
}

TextureTransform readTextureTransform(const Json& object) {
    // Members left out keep the defaults of the struct, so a transform may state only what it
    // changes.
    TextureTransform transform;
    optional(object, "offset", transform.offset, floats<2>);
    optional(object, "rotation", transform.rotation, number);
    optional(object, "scale", transform.scale, floats<2>);
    optional(object, "texCoord", transform.texCoord, integer);
    return transform;
}

// `scaleKey` is "scale" for a normal texture, "strength" for occlusion.
TextureInfo readTextureInfo(const Json& object, const Counts& counts, const char* scaleKey) {
    TextureInfo info;
    info.index = reference(required(object, "index"), counts.textures);
    optional(object, "texCoord", info.texCoord, integer);
    // The base colour, metallic-roughness and emissive textures pass null, as glTF gives them no
    // such factor; a stray "scale" there is not read as one.
    if (scaleKey != nullptr) optional(object, scaleKey, info.scale, number);
    info.extensions = extensionsOf(object);
    // Extensions are a JSON null when absent, so the lookup runs only on an object. The transform
    // is decoded into its own field, and the raw extension data stays available beside it.
    if (info.extensions.is_object())
        if (const Json* transform = member(info.extensions, "KHR_texture_transform"))
            info.transform = readTextureTransform(asObject(*transform));
    return info;
}

PbrMetallicRoughness readPbr(const Json& object, const Counts& counts) {
    // Starts from the struct's defaults. The factors are not limited to the range 0 to 1 here,
    // only to finite floats.
    PbrMetallicRoughness pbr;
    optional(object, "baseColorFactor", pbr.baseColorFactor, floats<4>);
    optional(object, "baseColorTexture", pbr.baseColorTexture,
             [&](const Json& v) { return readTextureInfo(asObject(v), counts, nullptr); });
    optional(object, "metallicFactor", pbr.metallicFactor, number);
    optional(object, "roughnessFactor", pbr.roughnessFactor, number);
    optional(object, "metallicRoughnessTexture", pbr.metallicRoughnessTexture,
             [&](const Json& v) { return readTextureInfo(asObject(v), counts, nullptr); });
    pbr.extensions = extensionsOf(object);
    return pbr;
}

AlphaMode alphaMode(const Json& value) {
    std::string mode = text(value);
    if (mode == "MASK") return AlphaMode::Mask;
    if (mode == "BLEND") return AlphaMode::Blend;
    // "OPAQUE" and unknown names both end here, so an unknown mode draws as glTF's default instead
    // of failing.
    return AlphaMode::Opaque;
}

Material readMaterial(const Json& object, const Counts& counts) {
    Material material;
    material.name = nameOf(object);
    // A material without this block keeps the member as the struct initializes it, so a bare {} is
    // a valid material.
    optional(object, "pbrMetallicRoughness", material.pbrMetallicRoughness,
             [&](const Json& v) { return readPbr(asObject(v), counts); });
    optional(object, "normalTexture", material.normalTexture,
             [&](const Json& v) { return readTextureInfo(asObject(v), counts, "scale"); });
    optional(object, "occlusionTexture", material.occlusionTexture,
             [&](const Json& v) { return readTextureInfo(asObject(v), counts, "strength"); });
    optional(object, "emissiveTexture", material.emissiveTexture,
             [&](const Json& v) { return readTextureInfo(asObject(v), counts, nullptr); });
    optional(object, "emissiveFactor", material.emissiveFactor, floats<3>);
    optional(object, "alphaMode", material.alphaMode, alphaMode);
    optional(object, "alphaCutoff", material.alphaCutoff, number);
    optional(object, "doubleSided", material.doubleSided, boolean);
    material.extensions = extensionsOf(object);
    return material;
}

Image readImage(const Json& object, const Counts& counts) {
    Image image;
    // An image may come from a uri or from a buffer view. Neither, or both at once, is not
    // rejected here, so users of the image must handle those cases.
    optional(object, "uri", image.uri, text);
    optional(object, "mimeType", image.mimeType, text);
    optional(object, "bufferView", image.bufferView, [&](const Json& v) { return reference(v, counts.bufferViews); });
    image.name = nameOf(object);
    image.extensions = extensionsOf(object);
    return image;
}

Sampler readSampler(const Json& object) {
    Sampler sampler;
    // Filters and wrap modes go through enumValue, so an unknown code is stored for later code to
    // deal with, while a negative or fractional one fails.
    optional(object, "magFilter", sampler.magFilter, enumValue);
    optional(object, "minFilter", sampler.minFilter, enumValue);
    optional(object, "wrapS", sampler.wrapS, enumValue);
    optional(object, "wrapT", sampler.wrapT, enumValue);
    sampler.name = nameOf(object);
    sampler.extensions = extensionsOf(object);
    return sampler;
}

Texture readTexture(const Json& object, const Counts& counts) {
    Texture texture;
    optional(object, "sampler", texture.sampler, [&](const Json& v) { return reference(v, counts.samplers); });
    // A texture may lack a source, as happens when an extension supplies the image, so users must
    // test for it.
    optional(object, "source", texture.source, [&](const Json& v) { return reference(v, counts.images); });
    texture.name = nameOf(object);
    texture.extensions = extensionsOf(object);
    return texture;
}

Skin readSkin(const Json& object, const Counts& counts) {
    Skin skin;
    // Without this accessor glTF takes the inverse bind matrices as identity. Its element count is
    // not compared with the number of joints here.
    optional(object, "inverseBindMatrices", skin.inverseBindMatrices,
             [&](const Json& v) { return reference(v, counts.accessors); });
    optional(object, "skeleton", skin.skeleton, [&](const Json& v) { return reference(v, counts.nodes); });
    // Required, and kept in file order: the joint indices stored in vertices are positions in this
    // list, not node numbers.
    skin.joints = referenceList(required(object, "joints"), counts.nodes);
    skin.name = nameOf(object);
    skin.extensions = extensionsOf(object);
    return skin;
}

TargetPath targetPath(const std::string& name) {
    if (name == "translation") return TargetPath::Translation;
    if (name == "rotation") return TargetPath::Rotation;
    if (name == "scale") return TargetPath::Scale;
    if (name == "weights") return TargetPath::Weights;
    // Extensions add paths of their own. Such a channel is kept, and applyChannel later passes
    // over it.
    return TargetPath::Other;
}

Interpolation interpolation(const Json& value) {
    std::string name = text(value);
    if (name == "LINEAR") return Interpolation::Linear;
    if (name == "STEP") return Interpolation::Step;
    if (name == "CUBICSPLINE") return Interpolation::CubicSpline;
    // Unlike an unknown path, an unknown mode fails the document: the mode decides how many output
    // elements belong to a key, so the sampler's data could not be located without it.
    fail();
}

Animation readAnimation(const Json& object, const Counts& counts) {
    Animation animation;
    // Samplers must be read before channels, because a channel's sampler is an index into this
    // animation's own list. That count is not in Counts, whose `samplers` are the texture
    // samplers.
    for (const Json& element : asArray(required(object, "samplers"))) {
        const Json& sampler = asObject(element);
        AnimationSampler read;
        read.input = reference(required(sampler, "input"), counts.accessors);
        read.output = reference(required(sampler, "output"), counts.accessors);
        optional(sampler, "interpolation", read.interpolation, interpolation);
        read.extensions = extensionsOf(sampler);
        animation.samplers.push_back(std::move(read));
    }
    for (const Json& element : asArray(required(object, "channels"))) {
        const Json& channel = asObject(element);
        AnimationChannel read;
        read.sampler = reference(required(channel, "sampler"), animation.samplers.size());
        const Json& target = asObject(required(channel, "target"));
        // A channel without a node is legal and stays unset; applyChannel ignores it.
        optional(target, "node", read.targetNode, [&](const Json& v) { return reference(v, counts.nodes); });
        // The original text is kept next to the enum, since targetPath turns each path it does not
        // know into the same Other.
        read.pathName = text(required(target, "path"));
        read.path = targetPath(read.pathName);
        read.extensions = extensionsOf(channel);
        animation.channels.push_back(std::move(read));
    }
    animation.name = nameOf(object);
    animation.extensions = extensionsOf(object);
    return animation;
}

Camera readCamera(const Json& object) {
    Camera camera;
    std::string type = text(required(object, "type"));
    if (type == "perspective") {
        const Json& perspective = asObject(required(object, "perspective"));
        optional(perspective, "aspectRatio", camera.aspectRatio, number);
        camera.yfov = number(required(perspective, "yfov"));
        // glTF allows a perspective camera without a far plane, meaning an infinite projection, so
        // only this branch treats zfar as optional.
        optional(perspective, "zfar", camera.zfar, number);
        camera.znear = number(required(perspective, "znear"));
    } else if (type == "orthographic") {
        const Json& orthographic = asObject(required(object, "orthographic"));
        // Set only here; the perspective branch relies on the default type of a new Camera.
        camera.type = Camera::Type::Orthographic;
        camera.xmag = number(required(orthographic, "xmag"));
        camera.ymag = number(required(orthographic, "ymag"));
        camera.zfar = number(required(orthographic, "zfar"));
        camera.znear = number(required(orthographic, "znear"));
    } else {
        fail();
    }
    camera.name = nameOf(object);
    camera.extensions = extensionsOf(object);
    return camera;
}

// Each node has at most one parent; a cycle is left to validation.
void linkParents(std::vector<Node>& nodes) {
    // Derives the upward links that computeNodeMatrices climbs, from the child lists that glTF
    // stores. Indexing by child needs no check because readNode tested each one against the node
    // count.
    for (Index n = 0; n < nodes.size(); ++n)
        for (Index child : nodes[n].children) {
            // Fails when two nodes claim the same child, and also when one node lists a child
            // twice. A node listing itself once passes, as it has no parent at that moment, and so
            // becomes a cycle of length one.
            if (nodes[child].parent) fail();
            nodes[child].parent = n;
        }
}

}  // namespace

Document readDocument(const Json& root) {
    asObject(root);
    // Must come before the readers, which capture it by reference. The initializers have to follow
    // the order in which Counts declares its fields, as they are matched by position.
    Counts counts{arraySize(root, "scenes"),   arraySize(root, "nodes"),       arraySize(root, "meshes"),
                  arraySize(root, "accessors"), arraySize(root, "bufferViews"), arraySize(root, "buffers"),
                  arraySize(root, "images"),   arraySize(root, "samplers"),    arraySize(root, "textures"),
                  arraySize(root, "materials"), arraySize(root, "skins"),       arraySize(root, "animations"),
                  arraySize(root, "cameras")};
    Document doc;
    doc.asset = readAsset(asObject(required(root, "asset")));
    optional(root, "extensionsUsed", doc.extensionsUsed, textList);
    optional(root, "extensionsRequired", doc.extensionsRequired, textList);
    // An absent default scene stays unset instead of becoming scene 0.
    optional(root, "scene", doc.scene, [&](const Json& v) { return reference(v, counts.scenes); });
    doc.scenes = readArray<Scene>(root, "scenes", [&](const Json& o) { return readScene(o, counts); });
    doc.nodes = readArray<Node>(root, "nodes", [&](const Json& o) { return readNode(o, counts); });
    doc.meshes = readArray<Mesh>(root, "meshes", [&](const Json& o) { return readMesh(o, counts); });
    doc.accessors = readArray<Accessor>(root, "accessors", [&](const Json& o) { return readAccessor(o, counts); });
    doc.bufferViews = readArray<BufferView>(root, "bufferViews", [&](const Json& o) { return readBufferView(o, counts); });
    doc.buffers = readArray<Buffer>(root, "buffers", readBuffer);
    doc.images = readArray<Image>(root, "images", [&](const Json& o) { return readImage(o, counts); });
    doc.samplers = readArray<Sampler>(root, "samplers", readSampler);
    doc.textures = readArray<Texture>(root, "textures", [&](const Json& o) { return readTexture(o, counts); });
    doc.materials = readArray<Material>(root, "materials", [&](const Json& o) { return readMaterial(o, counts); });
    doc.skins = readArray<Skin>(root, "skins", [&](const Json& o) { return readSkin(o, counts); });
    doc.animations = readArray<Animation>(root, "animations", [&](const Json& o) { return readAnimation(o, counts); });
    doc.cameras = readArray<Camera>(root, "cameras", readCamera);
    doc.extensions = extensionsOf(root);
    // Runs once all nodes are in the vector, because a child may come before or after its parent.
    linkParents(doc.nodes);
    return doc;
}

}  // namespace vr::gltf

#pragma once

// Our glTF 2.0 / GLB reader. Reading an asset is a ladder of separate calls so
// that the caller can check things between them:
//   Document doc = parse(bytes);   // container, JSON, member types, references
//   ... check doc.extensionsRequired and the external buffer uris ...
//   loadBuffers(doc, fetch);       // BIN chunk, data: uris, catalogued files
//   validate(doc);                 // sizes, ranges, counts, hierarchy
// then read accessor elements with readFloats / readIndex.
//
// Numbers the renderer uses as floats are kept as floats; indices, offsets,
// counts and sizes as 64-bit integers. Each object keeps its `extensions`
// member as JSON (null when absent); `extras` are dropped.

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vr::gltf {

using Json = nlohmann::json;
using Index = std::size_t;  // a position in one of the document's arrays

// Accessor component types, as the document writes them.
inline constexpr std::uint32_t componentByte = 5120;
inline constexpr std::uint32_t componentUnsignedByte = 5121;
inline constexpr std::uint32_t componentShort = 5122;
inline constexpr std::uint32_t componentUnsignedShort = 5123;
inline constexpr std::uint32_t componentUnsignedInt = 5125;
inline constexpr std::uint32_t componentFloat = 5126;

// Sampler wrap modes.
inline constexpr std::uint32_t wrapRepeat = 10497;
inline constexpr std::uint32_t wrapClampToEdge = 33071;
inline constexpr std::uint32_t wrapMirroredRepeat = 33648;

// Primitive modes.
inline constexpr std::uint32_t modeTriangles = 4;

enum class AccessorType { Unknown, Scalar, Vec2, Vec3, Vec4, Mat2, Mat3, Mat4 };

// Components per element: 1, 2, 3, 4, 4, 9, 16; 0 for Unknown.
std::uint32_t componentCount(AccessorType type);
// Bytes per component: 1, 2 or 4; 0 for an unknown component type.
std::uint32_t componentSize(std::uint32_t componentType);

struct Asset {
    std::string version;
    std::string minVersion;
    std::string generator;
    std::string copyright;
    Json extensions;
};

// Only `data` and `loaded` are filled by loadBuffers; the rest by parse.
struct Buffer {
    std::optional<std::string> uri;  // as written (not decoded)
    std::uint64_t byteLength = 0;
    std::string name;
    Json extensions;

    // Exactly `byteLength` bytes once loaded: a view into the GLB's BIN chunk,
    // into `storage` (a decoded data: uri) or into a fetched file's bytes.
    std::span<const std::uint8_t> data;
    bool loaded = false;
    std::shared_ptr<const void> storage;  // keeps decoded or fetched bytes alive
};

struct BufferView {
    Index buffer = 0;
    std::uint64_t byteOffset = 0;
    std::uint64_t byteLength = 0;
    std::uint64_t byteStride = 0;  // 0: absent (elements packed)
    std::optional<std::uint32_t> target;
    std::string name;
    Json extensions;
};

struct AccessorSparse {
    std::uint64_t count = 0;
    Index indicesBufferView = 0;
    std::uint64_t indicesByteOffset = 0;
    std::uint32_t indicesComponentType = 0;
    Index valuesBufferView = 0;
    std::uint64_t valuesByteOffset = 0;
    Json extensions;
};

struct Accessor {
    std::optional<Index> bufferView;  // absent: every element reads as zeros
    std::uint64_t byteOffset = 0;
    std::uint32_t componentType = 0;  // as written; validate refuses unknown ones
    bool normalized = false;
    std::uint64_t count = 0;
    AccessorType type = AccessorType::Unknown;
    std::vector<double> min;
    std::vector<double> max;
    std::optional<AccessorSparse> sparse;
    std::string name;
    Json extensions;

    // Filled by loadBuffers when the view's buffer holds data: the bytes from
    // the first element to the end of the view (bounded by the real data),
    // and the distance between elements.
    const std::uint8_t* data = nullptr;
    std::uint64_t dataSize = 0;
    std::uint64_t stride = 0;
};

struct Attribute {
    std::string name;  // "POSITION", "TEXCOORD_0", ...
    Index accessor = 0;
};

struct Primitive {
    std::vector<Attribute> attributes;  // sorted by name
    std::optional<Index> indices;
    std::optional<Index> material;
    std::uint32_t mode = modeTriangles;
    std::vector<std::vector<Attribute>> targets;  // morph targets, each sorted by name
    Json extensions;
};

struct Mesh {
    std::vector<Primitive> primitives;
    std::vector<float> weights;
    std::string name;
    Json extensions;
};

struct Node {
    std::optional<Index> camera;
    std::optional<Index> skin;
    std::optional<Index> mesh;
    std::vector<Index> children;  // in document order
    std::optional<Index> parent;  // derived: the node listing this one as a child

    bool hasMatrix = false;  // when set, `matrix` is the local transform
    std::array<float, 16> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major
    bool hasTranslation = false;
    bool hasRotation = false;
    bool hasScale = false;
    std::array<float, 3> translation = {0, 0, 0};
    std::array<float, 4> rotation = {0, 0, 0, 1};  // x, y, z, w
    std::array<float, 3> scale = {1, 1, 1};
    std::vector<float> weights;
    std::string name;
    Json extensions;
};

struct Scene {
    std::vector<Index> nodes;
    std::string name;
    Json extensions;
};

// KHR_texture_transform of one texture binding.
struct TextureTransform {
    std::array<float, 2> offset = {0, 0};
    float rotation = 0;
    std::array<float, 2> scale = {1, 1};
    std::optional<std::uint64_t> texCoord;
};

// A texture binding of a material (textureInfo, normalTextureInfo or
// occlusionTextureInfo).
struct TextureInfo {
    Index index = 0;  // the texture
    std::uint64_t texCoord = 0;
    float scale = 1;  // the normal scale, or the occlusion strength; 1 when absent
    std::optional<TextureTransform> transform;
    Json extensions;
};

struct PbrMetallicRoughness {
    std::array<float, 4> baseColorFactor = {1, 1, 1, 1};
    std::optional<TextureInfo> baseColorTexture;
    float metallicFactor = 1;
    float roughnessFactor = 1;
    std::optional<TextureInfo> metallicRoughnessTexture;
    Json extensions;
};

enum class AlphaMode { Opaque, Mask, Blend };

struct Material {
    std::string name;
    std::optional<PbrMetallicRoughness> pbrMetallicRoughness;  // present, even when `{}`
    std::optional<TextureInfo> normalTexture;
    std::optional<TextureInfo> occlusionTexture;
    std::optional<TextureInfo> emissiveTexture;
    std::array<float, 3> emissiveFactor = {0, 0, 0};
    AlphaMode alphaMode = AlphaMode::Opaque;  // any unknown mode reads as Opaque
    float alphaCutoff = 0.5f;
    bool doubleSided = false;
    Json extensions;  // KHR_materials_unlit, KHR_materials_clearcoat, ...
};

struct Image {
    std::optional<std::string> uri;  // as written (percent-decode with decodeUri)
    std::optional<std::string> mimeType;
    std::optional<Index> bufferView;
    std::string name;
    Json extensions;
};

struct Sampler {
    std::optional<std::uint32_t> magFilter;
    std::optional<std::uint32_t> minFilter;
    std::uint32_t wrapS = wrapRepeat;
    std::uint32_t wrapT = wrapRepeat;
    std::string name;
    Json extensions;
};

struct Texture {
    std::optional<Index> sampler;
    std::optional<Index> source;  // the core image source; extension sources stay in `extensions`
    std::string name;
    Json extensions;
};

struct Skin {
    std::optional<Index> inverseBindMatrices;
    std::optional<Index> skeleton;
    std::vector<Index> joints;
    std::string name;
    Json extensions;
};

enum class Interpolation { Linear, Step, CubicSpline };
enum class TargetPath { Translation, Rotation, Scale, Weights, Other };

struct AnimationChannel {
    Index sampler = 0;  // in the animation's own samplers
    std::optional<Index> targetNode;
    TargetPath path = TargetPath::Other;
    std::string pathName;  // as written
    Json extensions;
};

struct AnimationSampler {
    Index input = 0;
    Index output = 0;
    Interpolation interpolation = Interpolation::Linear;
    Json extensions;
};

struct Animation {
    std::vector<AnimationChannel> channels;
    std::vector<AnimationSampler> samplers;
    std::string name;
    Json extensions;
};

struct Camera {
    enum class Type { Perspective, Orthographic };
    Type type = Type::Perspective;
    // Perspective.
    std::optional<float> aspectRatio;
    float yfov = 0;
    // Orthographic.
    float xmag = 0;
    float ymag = 0;
    // Both; zfar is optional for a perspective camera (infinite).
    std::optional<float> zfar;
    float znear = 0;
    std::string name;
    Json extensions;
};

struct Document {
    Asset asset;
    std::vector<std::string> extensionsUsed;
    std::vector<std::string> extensionsRequired;
    std::optional<Index> scene;
    std::vector<Scene> scenes;
    std::vector<Node> nodes;
    std::vector<Mesh> meshes;
    std::vector<Accessor> accessors;
    std::vector<BufferView> bufferViews;
    std::vector<Buffer> buffers;
    std::vector<Image> images;
    std::vector<Sampler> samplers;
    std::vector<Texture> textures;
    std::vector<Material> materials;
    std::vector<Skin> skins;
    std::vector<Animation> animations;
    std::vector<Camera> cameras;
    Json extensions;  // KHR_lights_punctual, ...

    // A GLB's BIN chunk: a view into the bytes given to parse, which the
    // caller keeps alive as long as the document. Absent for glTF JSON text
    // and for a GLB without BIN chunk.
    std::optional<std::span<const std::uint8_t>> bin;
};

// Bytes held by a shared owner (a string or any other holder of bytes), so
// that buffers naming one file hold one copy.
struct SharedBytes {
    SharedBytes() = default;
    template <typename Owner>
    SharedBytes(std::shared_ptr<const Owner> owner)
        : bytes(owner ? std::string_view(*owner) : std::string_view()), owner(std::move(owner)) {}

    std::string_view bytes;
    std::shared_ptr<const void> owner;  // null: no bytes
};

// Serves a catalogued external buffer: the percent-decoded `uri` and the
// buffer's declared byteLength; returns the file's bytes or throws.
using FetchBuffer = std::function<SharedBytes(const std::string& decodedUri, std::uint64_t byteLength)>;

// A GLB (magic "glTF") or glTF JSON text. Fails "PACKAGE_INVALID",
// "GLB parse failed" for a broken container, text that is not JSON or nests
// deeper than vr::maxJsonDepth, wrong member types, missing required
// members, an asset version below 2, references out of range and a node
// with two parents. A GLB's BIN chunk stays a view into `bytes`.
Document parse(std::string_view bytes);

// Gives every buffer its bytes: buffer 0 without uri takes the BIN chunk,
// "data:...;base64," uris are decoded, any other uri is percent-decoded and
// served by `fetch`. A buffer without uri and without BIN stays unloaded.
// Each source must hold the declared byteLength (checked before anything is
// allocated from it); a longer one gives its first byteLength bytes. Fills
// the accessors' element data. Fails "PACKAGE_INVALID",
// "GLB buffers/validation failed" (also for anything `fetch` throws).
void loadBuffers(Document& doc, const FetchBuffer& fetch);

// Checks what reading relies on: component types and types; accessors inside
// their views and views inside their buffers; sparse views and indices;
// per mesh equal target counts, at least one attribute, equal attribute and
// target counts, weights matching the targets; index accessors unsigned
// scalar, packed, below the vertex count; an acyclic hierarchy whose scene
// roots have no parent; animation output counts and weights targets with a
// mesh. Fails "PACKAGE_INVALID", "GLB buffers/validation failed".
void validate(const Document& doc);

// Element `i` of `accessor` as `n` floats: the element's components converted
// as glTF says (normalized integers divided by their type's largest value,
// signed ones not below -1), the rest of `out` zero. An accessor without
// buffer view reads zeros. A sparse accessor, one whose buffer holds no data,
// an element with more components than `n`, `i` not below the count or
// bytes outside the data fail "PACKAGE_INVALID", "Accessor read failed".
void readFloats(const Accessor& accessor, std::uint64_t i, float* out, std::size_t n);

// Element `i` of an unsigned scalar accessor (8, 16 or 32 bits). No buffer
// view reads 0; other failures as readFloats, and for any other type.
std::uint32_t readIndex(const Accessor& accessor, std::uint64_t i);

// Elements [first, first + count) as readFloats and readIndex read them, one
// after another into `out` (`n` floats per element for readFloatElements);
// false, with `out` partly written, when reading any of them would fail.
// Far cheaper per element, since every check is made once.
bool readFloatElements(const Accessor& accessor, std::uint64_t first, std::uint64_t count, float* out, std::size_t n);
bool readIndexElements(const Accessor& accessor, std::uint64_t first, std::uint64_t count, std::uint32_t* out);

// The bytes of a buffer view (an image's, for instance), or nothing when its
// buffer holds no data or the view does not lie inside it.
std::optional<std::span<const std::uint8_t>> viewBytes(const Document& doc, Index bufferView);

// The accessor named `name` ("POSITION", ...) among attributes, or nothing.
std::optional<Index> findAttribute(const std::vector<Attribute>& attributes, std::string_view name);

// Percent-decoding applied once: "%" and two hex digits become that byte,
// anything else stays as it is.
std::string decodeUri(std::string_view uri);

}  // namespace vr::gltf

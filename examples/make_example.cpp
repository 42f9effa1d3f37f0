// Writes the bundled example: the scene package "turntable" (a textured,
// animated GLB with its PNG texture, two native meshes, two lights, a camera
// and tracks) and the job documents that render it. Every byte is made here,
// deterministically, so the committed files can be checked against a fresh run.
//
//   vr_make_example ROOT    writes ROOT/turntable/... and ROOT/jobs/...

#include "core/canonical.h"
#include "core/json_io.h"
#include "core/occurrence_id.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr double pi = 3.14159265358979323846;

// --- Geometry ------------------------------------------------------------

struct Geometry {
    // Parallel arrays: vertex i owns three floats in positions, three in normals and two in uvs,
    // so they have to grow together. The 16-bit indices limit one Geometry to 65536 vertices.
    std::vector<float> positions, normals, uvs;
    std::vector<std::uint16_t> indices;

    // One quad with corners a, b, c, d (counter-clockwise seen from outside).
    void quad(const float (&a)[3], const float (&b)[3], const float (&c)[3], const float (&d)[3],
              const float (&n)[3], float uvScale) {
        // The number of the first new vertex, so it must be read before the corners are appended.
        // For the second quad positions holds 12 floats, base is 4 and the indices become 4, 5, 6,
        // 4, 6, 7.
        const auto base = static_cast<std::uint16_t>(positions.size() / 3);
        const float* corners[] = {a, b, c, d};
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) {
            positions.insert(positions.end(), corners[i], corners[i] + 3);
            normals.insert(normals.end(), n, n + 3);
            // Values above 1 repeat the texture under a repeating wrap mode: with uvScale 6,
            // corner c gets (6, 6).
            uvs.push_back(uv[i][0] * uvScale);
            uvs.push_back(uv[i][1] * uvScale);
        }
        // The triangles a, b, c and a, c, d share the diagonal and keep the quad's winding, so
        // both face the same way.
        for (int k : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(base + k));
    }
};

// An axis-aligned box from (x0, y0, z0) to (x1, y1, z1), four vertices a face.
Geometry box(float x0, float y0, float z0, float x1, float y1, float z1) {
    // Faces don't share corner vertices, because each corner needs a different normal on each face
    // it touches. Six quads give 24 vertices and 36 indices. When changing a face, keep its corner
    // order counter-clockwise from outside and its normal in agreement.
    Geometry g;
    g.quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {0, 0, 1}, 1);    // front
    g.quad({x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {0, 0, -1}, 1);   // back
    g.quad({x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {1, 0, 0}, 1);    // right
    g.quad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {-1, 0, 0}, 1);   // left
    g.quad({x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}, {0, 1, 0}, 1);    // top
    g.quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {0, -1, 0}, 1);   // bottom
    return g;
}

// A square in the plane y = 0, centred on the origin and facing up. Its side is 2 * half, so with
// half 6 and uvRepeat 6 one texture repeat covers 2 units.
Geometry groundPlane(float half, float uvRepeat) {
    Geometry g;
    g.quad({-half, 0, half}, {half, 0, half}, {half, 0, -half}, {-half, 0, -half}, {0, 1, 0}, uvRepeat);
    return g;
}

// --- Texture -------------------------------------------------------------

// A 64 x 64 two-colour checker with a warm stripe, so rotation and blur show.
std::string checkerPng() {
    constexpr int side = 64;
    std::vector<unsigned char> rgba(side * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            unsigned char* p = &rgba[(y * side + x) * 4];
            // Squares of 8 pixels, dark where the column and row numbers add up to an odd sum: (8,
            // 0) gives 1 and is dark, (8, 8) gives 2 and is light.
            const bool dark = ((x / 8) + (y / 8)) % 2 == 1;
            // Rows 28 to 35, eight rows centred on the image's middle. The stripe is tested first
            // in each channel below, so it covers the checker.
            const bool stripe = y >= 28 && y < 36;
            p[0] = stripe ? 236 : dark ? 46 : 226;
            p[1] = stripe ? 120 : dark ? 88 : 232;
            p[2] = stripe ? 48 : dark ? 150 : 240;
            p[3] = 255;
        }
    int length = 0;
    // The second argument is the row stride in bytes, four per pixel without padding. The encoder
    // returns a heap buffer that this function has to release, and sets length to its size.
    unsigned char* png = stbi_write_png_to_mem(rgba.data(), side * 4, side, side, 4, &length);
    if (!png) throw std::runtime_error("PNG encode failed");
    std::string bytes(reinterpret_cast<char*>(png), static_cast<std::size_t>(length));
    // Freed with the library's own macro, to match its allocator, and only after bytes has taken
    // its copy.
    STBIW_FREE(png);
    return bytes;
}

// --- GLB -----------------------------------------------------------------

// The binary chunk under construction and the glTF views into it.
struct BinaryChunk {
    // The whole payload of buffer 0. The byte offsets in bufferViews count from its start, so data
    // may only be appended, never inserted or removed.
    std::string bytes;
    Json bufferViews = Json::array();
    Json accessors = Json::array();

    // Appends a block of data and returns the index of its new buffer view. The padding before it
    // puts the block on a four-byte boundary, which float data needs: after 5 bytes, three zeros
    // follow and the block starts at 8. The padding counts towards no view's byteLength. A null
    // target leaves the key out, as for animation data and the image.
    int view(const void* data, std::size_t size, const Json& target) {
        while (bytes.size() % 4) bytes.push_back('\0');
        // The offset is taken after the padding and before the append; moved below the append it
        // would point past the data.
        Json v = {{"buffer", 0}, {"byteOffset", bytes.size()}, {"byteLength", size}};
        if (!target.is_null()) v["target"] = target;
        bytes.append(static_cast<const char*>(data), size);
        bufferViews.push_back(v);
        return static_cast<int>(bufferViews.size()) - 1;
    }

    // Stores the floats as one accessor and returns its index. width is the number of floats per
    // element and has to agree with type: 72 floats of width 3 make a count of 24 "VEC3" elements.
    int floats(const std::vector<float>& values, int width, const char* type, bool bounds, const Json& target) {
        const int v = view(values.data(), values.size() * 4, target);
        Json a = {{"bufferView", v}, {"componentType", 5126}, {"count", values.size() / width}, {"type", type}};
        // glTF requires min and max on position accessors and on animation key times, so the
        // callers ask for bounds exactly there.
        if (bounds) {
            // Both bounds start from the first element, so values must hold at least one whole
            // element when bounds is set.
            std::vector<float> lo(values.begin(), values.begin() + width), hi = lo;
            for (std::size_t i = 0; i < values.size(); ++i) {
                // The remainder picks the component: with width 3, value 7 is component 1, the y
                // of the third element.
                lo[i % width] = std::min(lo[i % width], values[i]);
                hi[i % width] = std::max(hi[i % width], values[i]);
            }
            a["min"] = lo;
            a["max"] = hi;
        }
        accessors.push_back(a);
        return static_cast<int>(accessors.size()) - 1;
    }

    // Index data, two bytes each. An odd count ends off a four-byte boundary, which the next
    // view() call or the final padding in figureGlb evens out.
    int shorts(const std::vector<std::uint16_t>& values) {
        const int v = view(values.data(), values.size() * 2, 34963);
        accessors.push_back({{"bufferView", v}, {"componentType", 5123}, {"count", values.size()}, {"type", "SCALAR"}});
        return static_cast<int>(accessors.size()) - 1;
    }
};

// A quaternion as x, y, z, w, the order glTF stores. It holds the sine and cosine of half the
// angle, hence 360 and not 180 in the conversion to radians: 90 degrees gives about (0, 0.7071, 0,
// 0.7071).
std::vector<float> yRotation(double degrees) {
    const double half = degrees * pi / 360.0;
    return {0.0f, static_cast<float>(std::sin(half)), 0.0f, static_cast<float>(std::cos(half))};
}

// glTF nodes: 0 "spinner" (turned by animation 0) holding 1 "block", a
// textured box that also leans with animation 0's second channel.
std::string figureGlb(const std::string& png) {
    BinaryChunk bin;
    // A cube of side 0.9 whose base lies at y = 0, so a node's translation gives the height the
    // block stands at.
    const Geometry block = box(-0.45f, 0.0f, -0.45f, 0.45f, 0.9f, 0.45f);
    const int position = bin.floats(block.positions, 3, "VEC3", true, 34962);
    const int normal = bin.floats(block.normals, 3, "VEC3", false, 34962);
    const int uv = bin.floats(block.uvs, 2, "VEC2", false, 34962);
    const int index = bin.shorts(block.indices);

    std::vector<float> times, turns;
    // Five keys, a quarter turn apart, from 0 to 1 second. Start and end are the same orientation,
    // so two keys alone would show no turn; the steps between fix the path. The last key is about
    // (0, 0, 0, -1), which is the starting rotation with its sign flipped, so neighbouring keys
    // stay close and the turn keeps its direction.
    for (int k = 0; k <= 4; ++k) {
        times.push_back(0.25f * k);
        const std::vector<float> q = yRotation(90.0 * k);
        turns.insert(turns.end(), q.begin(), q.end());
    }
    const int keyTimes = bin.floats(times, 1, "SCALAR", true, nullptr);
    const int keyTurns = bin.floats(turns, 4, "VEC4", false, nullptr);
    const std::vector<float> leanTimes = {0.0f, 0.5f, 1.0f};
    // Three keys of three floats each: the block rises by 0.25 along y until 0.5 seconds and is
    // back at 0 after 1 second.
    const std::vector<float> leanOffsets = {0.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f};
    const int leanKeyTimes = bin.floats(leanTimes, 1, "SCALAR", true, nullptr);
    const int leanKeyOffsets = bin.floats(leanOffsets, 3, "VEC3", false, nullptr);
    // The PNG sits in the same chunk as the geometry, so the GLB needs no outside file. Its view
    // has no target, being neither vertex nor index data.
    const int image = bin.view(png.data(), png.size(), nullptr);
    while (bin.bytes.size() % 4) bin.bytes.push_back('\0');

    // Built once the chunk is complete and padded, because the buffer's byteLength and the copied
    // views and accessors have to describe its final state. The accessor numbers come from the
    // calls above, so reordering those calls is harmless, but the node numbers in the channels
    // follow the order of the nodes array.
    Json gltf = {
        {"asset", {{"version", "2.0"}, {"generator", "vantrel example generator"}}},
        {"scene", 0},
        {"scenes", {{{"nodes", {0}}}}},
        {"nodes",
         {{{"name", "spinner"}, {"children", {1}}},
          {{"name", "block"}, {"mesh", 0}, {"translation", {0.0, 0.0, 0.0}}}}},
        {"meshes",
         {{{"name", "block"},
           {"primitives",
            {{{"attributes", {{"POSITION", position}, {"NORMAL", normal}, {"TEXCOORD_0", uv}}},
              {"indices", index},
              {"material", 0},
              {"mode", 4}}}}}}},
        {"materials",
         {{{"name", "checker"},
           {"pbrMetallicRoughness",
            {{"baseColorTexture", {{"index", 0}}}, {"metallicFactor", 0.0}, {"roughnessFactor", 0.6}}}}}},
        {"textures", {{{"source", 0}, {"sampler", 0}}}},
        {"samplers", {{{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}}}},
        {"images", {{{"bufferView", image}, {"mimeType", "image/png"}}}},
        {"animations",
         {{{"name", "turn"},
           {"samplers",
            {{{"input", keyTimes}, {"output", keyTurns}, {"interpolation", "LINEAR"}},
             {{"input", leanKeyTimes}, {"output", leanKeyOffsets}, {"interpolation", "LINEAR"}}}},
           {"channels",
            {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "rotation"}}}},
             {{"sampler", 1}, {"target", {{"node", 1}, {"path", "translation"}}}}}}}}},
        {"buffers", {{{"byteLength", bin.bytes.size()}}}},
        {"bufferViews", bin.bufferViews},
        {"accessors", bin.accessors},
    };
    // GLB chunks have to end on a four-byte boundary. The JSON text is filled up with spaces
    // rather than zeros so that it still parses.
    std::string text = gltf.dump();
    while (text.size() % 4) text.push_back(' ');

    // Appends the value low byte first, as GLB requires, whatever the byte order of the machine: 2
    // becomes the bytes 02 00 00 00.
    auto word = [](std::string& out, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    std::string glb;
    word(glb, 0x46546c67);  // "glTF"
    word(glb, 2);
    // The length of the whole file: a 12-byte header, then an 8-byte header and the payload for
    // each of the two chunks. Both payloads must already be padded here. The chunk lengths written
    // below leave out their own 8-byte headers.
    word(glb, static_cast<std::uint32_t>(12 + 8 + text.size() + 8 + bin.bytes.size()));
    word(glb, static_cast<std::uint32_t>(text.size()));
    word(glb, 0x4e4f534a);  // "JSON"
    glb += text;
    word(glb, static_cast<std::uint32_t>(bin.bytes.size()));
    word(glb, 0x004e4942);  // "BIN\0"
    glb += bin.bytes;
    return glb;
}

// --- Native mesh payloads ------------------------------------------------

std::string meshPayload(const Geometry& g) {
    // One group spans all the indices and uses material slot 0. meshNode names it as "/groups/0"
    // when it assigns a material, so splitting the mesh into more groups means adding overrides
    // there.
    Json payload = {{"positions", g.positions},
                    {"normals", g.normals},
                    {"uv0", g.uvs},
                    {"uv1", nullptr},
                    {"tangents", nullptr},
                    {"indices", g.indices},
                    {"groups", {{{"start", 0}, {"count", g.indices.size()}, {"materialSlot", 0}}}}};
    return vr::jcs(payload);
}

// --- Scene ---------------------------------------------------------------

Json asset(const std::string& id, const std::string& kind, const std::string& path, const std::string& bytes,
           const std::string& mediaType) {
    // The digest and length are computed from the bytes passed in, so main must write that same
    // string to path unchanged, or the entry no longer describes its file.
    return {{"id", id},           {"kind", kind},
            {"path", path},       {"sha256", vr::sha(bytes)},
            {"byteLength", bytes.size()}, {"mediaType", mediaType}};
}

// A unit quaternion turning by `degrees` about the unit axis (x, y, z).
Json rotation(double degrees, double x, double y, double z) {
    // Half the angle in radians, as a quaternion needs: 35 degrees about y gives roughly (0,
    // 0.301, 0, 0.954). An axis that isn't of unit length would make the result non-unit too.
    const double half = degrees * pi / 360.0;
    const double s = std::sin(half);
    return {x * s, y * s, z * s, std::cos(half)};
}

// Hamilton product a * b of two [x, y, z, w] quaternions.
Json compose(const Json& a, const Json& b) {
    const double ax = a[0], ay = a[1], az = a[2], aw = a[3];
    const double bx = b[0], by = b[1], bz = b[2], bw = b[3];
    // The order of the arguments matters: the combined rotation applies b first and then a.
    return {aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz};
}

// Gives a node its full set of members, with no asset and no overrides; callers then replace the
// ones that differ. parentId is JSON so that the root can pass null. The transform is written as
// TRS, and worldMatrix therefore stays null.
Json node(const std::string& id, const Json& parentId, const Json& translation, const Json& rotationValue) {
    return {{"id", id},
            {"parentId", parentId},
            {"translation", translation},
            {"rotation", rotationValue},
            {"scale", {1, 1, 1}},
            {"visible", true},
            {"castShadow", true},
            {"receiveShadow", true},
            {"assetId", nullptr},
            {"sourceNode", nullptr},
            {"materialOverrides", Json::array()},
            {"transformAuthority", "nativeTRS"},
            {"worldMatrix", nullptr}};
}

Json meshNode(const std::string& id, const std::string& assetId, const Json& translation, const std::string& materialId) {
    // Hung under "world" without rotation, so translation alone places the mesh.
    Json n = node(id, "world", translation, {0, 0, 0, 1});
    n["assetId"] = assetId;
    n["sourceNode"] = "/mesh";
    // The override finds its primitive by an id derived from this node's id and the group path, so
    // it has to be rebuilt from the new id if the node is renamed.
    n["materialOverrides"] = {
        {{"primitiveOccurrenceId", vr::primitiveId(id, "/groups/0")}, {"materialId", materialId}, {"outline", nullptr}}};
    return n;
}

// Leaves the mesh's UVs as they are: offset 0, scale 1, no rotation. The repeats on the ground
// come from groundPlane's UVs, which run up to 6, together with the repeat wrap set here.
Json textureRef(const std::string& assetId) {
    return {{"assetId", assetId},
            {"texCoord", 0},
            {"wrapU", "repeat"},
            {"wrapV", "repeat"},
            {"uvTransform", {{"offset", {0, 0}}, {"scale", {1, 1}}, {"rotationRadians", 0}, {"pivot", {0, 0}}}},
            {"normalYSign", 1},
            {"uvAuthority", "parameters"},
            {"uvMatrix3", nullptr},
            {"flipY", false},
            {"channel", "rgba"}};
}

// A toon ramp that turns from shade to light at `turn` (of N.L).
Json ramp(double turn) {
    // turn has to lie between 0 and 1 for the stop positions to stay in ascending order; the scene
    // uses 0.6 for the ground and 0.3 for the pedestal.
    return {{"stops",
             {{{"position", 0}, {"value", {0, 0, 0}}},
              {{"position", turn}, {"value", {1, 1, 1}}},
              {{"position", 1}, {"value", {1, 1, 1}}}}}};
}

// Only what differs between the example's materials is a parameter; the rest, such as the specular
// and rim values, is shared. baseMap may be null, as on the pedestal, which shows its plain
// colours.
Json material(const std::string& id, const std::string& family, const Json& base, const Json& shade,
              const Json& baseMap, const Json& outline, double rampTurn) {
    return {{"id", id},
            {"family", family},
            {"baseColor", base},
            {"shadeColor", shade},
            {"baseMap", baseMap},
            {"normalMap", nullptr},
            {"alphaMap", nullptr},
            {"emissiveMap", nullptr},
            {"gradient", nullptr},
            {"ramp", ramp(rampTurn)},
            {"rampSoftness", 0.08},
            {"normalScale", 1},
            {"opacityMode", "opaque"},
            {"opacity", 1},
            {"alphaCutoff", 0.5},
            {"specularStrength", 0.25},
            {"specularExponent", 24},
            {"rimStrength", 0.15},
            {"rimExponent", 3},
            {"emissiveLinear", {0, 0, 0}},
            {"outline", outline},
            {"doubleSided", false}};
}

// The light carries no position of its own, only the id of a rig node that scene() creates. The
// angle and size members stay null for both kinds made here, directional and point.
Json light(const std::string& id, const std::string& nodeId, const std::string& kind, const std::string& role,
           const Json& color, double intensity, bool castShadow) {
    return {{"id", id},
            {"nodeId", nodeId},
            {"kind", kind},
            {"role", role},
            {"color", color},
            {"intensity", intensity},
            {"castShadow", castShadow},
            {"innerAngleDegrees", nullptr},
            {"outerAngleDegrees", nullptr},
            {"width", nullptr},
            {"height", nullptr}};
}

// The keys must be listed in ascending time, since evaluateTracks walks forward through them to
// find the pair around a given time.
Json translationTrack(const std::string& id, const std::string& target, const Json& keys) {
    return {{"id", id}, {"targetNodeId", target}, {"channel", "translation"}, {"interpolation", "linear"}, {"keys", keys}};
}

// Assembles the scene document. Its parts refer to each other by plain string ids, so renaming an
// asset, node or material means changing every reference, including the asset list in main and the
// camera id in job().
Json scene(const Json& assets) {
    // The height 0.3 is the top of the pedestal box made in main, so the figure stands on it. The
    // first key of "figure-bob" repeats this value, and both have to change along with the
    // pedestal.
    Json figure = node("figure", "world", {0, 0.3, 0}, {0, 0, 0, 1});
    figure["assetId"] = "figure";
    // Points at glTF node 0, the spinner, whose child is the textured block; figureGlb has to keep
    // that node first.
    figure["sourceNode"] = "/nodes/0";

    // The angle, about 18.7 degrees, that tips a view along -z from (0, 2.2, 5.6) down to the
    // figure's base: over a distance of 5.6 it drops 1.9, from 2.2 to 0.3. The rotation takes it
    // negated, since a positive turn about x would look up.
    const double pitch = std::atan2(1.9, 5.6) * 180.0 / pi;
    Json camera = node("camera-rig", "world", {0, 2.2, 5.6}, rotation(-pitch, 1, 0, 0));
    // The tilt of -55 degrees about x is applied first, then the turn of 35 degrees about y.
    // Swapping the two would point the light in another direction.
    Json sun = node("sun-rig", "world", {0, 4, 0}, compose(rotation(35, 0, 1, 0), rotation(-55, 1, 0, 0)));
    Json fill = node("fill-rig", "world", {-2.5, 2.0, 2.5}, {0, 0, 0, 1});

    Json outline = {{"enabled", true}, {"color", {0.08, 0.06, 0.1}}, {"widthPx", 1.5}};
    Json noOutline = {{"enabled", false}, {"color", {0, 0, 0}}, {"widthPx", 0}};

    // The clip plays the GLB's full second of animation in a loop, while both tracks end at 0.5
    // seconds and hold their last value from there on. Between keys they run linearly: at 0.125
    // seconds the figure is halfway from 0.3 to 0.55, at y = 0.425.
    return {{"schemaVersion", "0.6.0"},
            {"revision", 1},
            {"id", "turntable"},
            {"ambientColor", {0.18, 0.2, 0.26}},
            {"timelineOriginSeconds", 0},
            {"timelineStartSeconds", 0},
            {"timelineEndSeconds", 1},
            {"assets", assets},
            {"nodes",
             {node("world", nullptr, {0, 0, 0}, {0, 0, 0, 1}), meshNode("ground", "ground-mesh", {0, 0, 0}, "ground"),
              meshNode("pedestal", "pedestal-mesh", {0, 0, 0}, "pedestal"), figure, camera, sun, fill}},
            {"cameras",
             {{{"id", "main"},
               {"nodeId", "camera-rig"},
               {"projection", "perspective"},
               {"near", 0.1},
               {"far", 50},
               {"fovYDegrees", 38},
               {"orthoHeight", nullptr}}}},
            {"activeCameraId", "main"},
            {"lights",
             {light("sun", "sun-rig", "directional", "key", {1, 0.96, 0.9}, 2.5, true),
              light("fill", "fill-rig", "point", "fill", {0.55, 0.65, 1}, 6, false)}},
            {"materials",
             {material("ground", "softToon", {0.82, 0.84, 0.8}, {0.42, 0.46, 0.55}, textureRef("checker"), noOutline, 0.6),
              material("pedestal", "celToon", {0.95, 0.55, 0.3}, {0.55, 0.25, 0.2}, nullptr, outline, 0.3)}},
            {"clips",
             {{{"id", "turn"},
               {"assetId", "figure"},
               {"instanceRootId", "figure"},
               {"sourceAnimation", "/animations/0"},
               {"inSeconds", 0},
               {"outSeconds", 1},
               {"startSeconds", 0},
               {"speed", 1},
               {"mode", "loop"}}}},
            {"tracks",
             {translationTrack("figure-bob", "figure",
                               {{{"timeSeconds", 0}, {"value", {0, 0.3, 0}}},
                                {{"timeSeconds", 0.25}, {"value", {0, 0.55, 0}}},
                                {{"timeSeconds", 0.5}, {"value", {0, 0.3, 0}}}}),
              translationTrack("camera-dolly", "camera-rig",
                               {{{"timeSeconds", 0}, {"value", {0, 2.2, 5.6}}},
                                {{"timeSeconds", 0.5}, {"value", {0.6, 2.2, 5.2}}}})}},
            {"importedNodeStates", Json::array()}};
}

// --- Jobs ----------------------------------------------------------------

Json job(const Json& scene, const std::string& jobId, int width, int height, int frameCount, int spp, int steps,
         double angle, int threads) {
    // Ties the job to one exact scene through its revision and hash, so any change to scene() or
    // to an asset's bytes also changes the job documents, and all of them have to be written
    // again. The frame rate is a fraction, here 24 over 1.
    return {{"schemaVersion", "0.6.0"},
            {"jobId", jobId},
            {"sceneRevision", scene.at("revision")},
            {"sceneHash", vr::hash(scene)},
            {"cameraId", "main"},
            {"device", "cpu"},
            {"deviceId", nullptr},
            {"threads", threads},
            {"fps", {{"numerator", 24}, {"denominator", 1}}},
            {"startFrame", 0},
            {"frameCount", frameCount},
            {"width", width},
            {"height", height},
            {"quality",
             {{"spp", spp},
              {"lightSamples", 1},
              {"seed", 7},
              {"samplerVersion", "stratified-hash-v2"},
              {"integratorVersion", "toon-direct-v1.2"},
              {"alphaSamplerVersion", "alpha-footprint-v2"},
              {"filter", {{"version", "gather-uniform-v1"}, {"kind", "gaussian"}, {"radius", 1.0}}},
              {"shutter", {{"angle", angle}, {"steps", steps}, {"alignment", "centered"}, {"weighting", "box"}}},
              {"maxLayers", 4},
              {"transmittanceCutoff", 0.01}}},
            {"display", {{"viewVersion", "0.6.0"}, {"exposureEV", 0}, {"toneMap", "reinhard"}}},
            {"output",
             {{"format", "pngSequence"},
              {"background", "solid"},
              {"backgroundColor", {0.74, 0.8, 0.88}},
              {"directory", "frames"},
              {"bitDepth", 8},
              {"encoderProfile", nullptr}}},
            {"audio", nullptr},
            {"integration", nullptr}};
}

void write(const fs::path& path, const std::string& bytes) {
    // The path is printed after the write has returned, so the output lists finished files only; a
    // failed write throws past this to main.
    vr::atomicWrite(path, bytes);
    std::cout << path.string() << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument is accepted. Wrong usage returns 2, while a failure during the run
    // returns 1.
    if (argc != 2) {
        std::cerr << "usage: vr_make_example ROOT\n";
        return 2;
    }
    try {
        const fs::path root = argv[1];
        const fs::path package = root / "turntable";
        // The texture comes first because figureGlb embeds it. The same bytes are also written as
        // the separate "checker" asset, which the ground material uses.
        const std::string png = checkerPng();
        const std::string glb = figureGlb(png);
        const std::string ground = meshPayload(groundPlane(6.0f, 6.0f));
        const std::string pedestal = meshPayload(box(-0.8f, 0.0f, -0.8f, 0.8f, 0.3f, 0.8f));

        // The ids are the ones scene() refers to, and each path is relative to the package folder
        // and must match a write call below.
        const Json assets = {asset("figure", "glb", "assets/figure.glb", glb, "model/gltf-binary"),
                             asset("checker", "image", "assets/checker.png", png, "image/png"),
                             asset("ground-mesh", "mesh", "assets/ground.mesh.json", ground,
                                   "application/vnd.vantrel.mesh+json"),
                             asset("pedestal-mesh", "mesh", "assets/pedestal.mesh.json", pedestal,
                                   "application/vnd.vantrel.mesh+json")};
        // Built once, so that scene.json and the hashes in all three jobs come from the same
        // value.
        const Json document = scene(assets);

        write(package / "assets/figure.glb", glb);
        write(package / "assets/checker.png", png);
        write(package / "assets/ground.mesh.json", ground);
        write(package / "assets/pedestal.mesh.json", pedestal);
        // The jobs hash the JSON value and not this indented text, so the indentation and the
        // final newline play no part in sceneHash.
        write(package / "scene.json", document.dump(2) + "\n");

        // The example itself, a small variant for tests, and the 640 x 360
        // variant of the benchmarks.
        const fs::path jobs = root / "jobs";
        // The numbers are width, height, frames, samples per pixel, shutter steps, shutter angle
        // and threads. Twelve frames at 24 per second last half a second, the length of the
        // scene's two tracks.
        write(jobs / "turntable.json", job(document, "turntable", 320, 180, 12, 32, 2, 180, 0).dump(2) + "\n");
        write(jobs / "turntable-small.json",
              job(document, "turntable-small", 48, 27, 3, 2, 2, 180, 2).dump(2) + "\n");
        write(jobs / "turntable-640.json",
              job(document, "turntable-640", 640, 360, 8, 32, 2, 180, 0).dump(2) + "\n");
        return 0;
    } catch (const std::exception& e) {
        // Files written before the failure stay in place, so the folder may then hold a mix of new
        // and older files until a run succeeds.
        std::cerr << e.what() << '\n';
        return 1;
    }
}

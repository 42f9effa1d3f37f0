#pragma once

// A native mesh payload ("GeometryPayload") read into plain arrays, without
// building a JSON document for it.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vr {

struct MeshPayloadGroup {
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    std::uint64_t materialSlot = 0;
};

struct MeshPayloadMotion {
    std::string assetId;
    std::uint64_t samples = 0;
    double rate = 0;
};

// Every number is the double that the parsed document's get<double>() gives,
// bit for bit; indices and group members are the unsigned integers its
// get<std::uint64_t>() gives. An attribute that the payload sets to null is
// absent.
struct MeshPayload {
    std::vector<double> positions;
    std::optional<std::vector<double>> normals;
    std::optional<std::vector<double>> uv0;
    std::optional<std::vector<double>> uv1;
    std::optional<std::vector<double>> tangents;
    std::vector<std::uint64_t> indices;
    std::vector<MeshPayloadGroup> groups;
    std::optional<MeshPayloadMotion> motion;
};

// The payload held by `bytes`. It fails exactly as vr::parse followed by
// vr::validate("GeometryPayload", ...) would: the same code, message and
// source pointer, a JSON error anywhere in the text before any schema error.
MeshPayload readMeshPayload(std::string_view bytes);

// The payload read straight from the text, or nothing when the text holds
// anything the direct reader cannot prove valid (unusual but valid forms
// included, such as escapes in names); readMeshPayload then takes the
// document's way. Exposed so that tests can tell which way a text took.
std::optional<MeshPayload> readMeshPayloadDirect(std::string_view bytes);

// The payload of a document that passed vr::validate("GeometryPayload", ...).
MeshPayload meshPayloadOf(const nlohmann::json& payload);

}  // namespace vr

#pragma once

#include "core/schema_pattern.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <limits>
#include <string_view>
#include <vector>

namespace vr {

// One schema node with its keywords read once, so that checking a value
// never has to look a keyword up. Only what the node's selector uses is read:
// a node with "$ref" or "anyOf" keeps nothing else, and the keywords of one
// type are read only for that type.
struct SchemaNode {
    enum class Type { any, object, array, string, integer, number, boolean, null };
    struct Property {
        std::string_view name;
        const SchemaNode* node;
    };

    const SchemaNode* reference = nullptr;       // "$ref"
    bool choice = false;                         // "anyOf", even an empty one
    std::vector<const SchemaNode*> alternatives;
    const nlohmann::json* constant = nullptr;    // "const"
    const nlohmann::json* options = nullptr;     // "enum"
    Type type = Type::any;                       // "type"; an unknown name constrains nothing

    std::vector<Property> properties;            // by name in byte order, as object members are kept
    std::vector<std::string_view> required;      // likewise sorted, without repeats
    const SchemaNode* items = nullptr;
    std::size_t minItems = 0;
    std::size_t maxItems = std::numeric_limits<std::size_t>::max();
    std::size_t minLength = 0;
    std::size_t maxLength = std::numeric_limits<std::size_t>::max();
    PatternMatcher pattern = nullptr;
    double minimum = -std::numeric_limits<double>::infinity();
    double maximum = std::numeric_limits<double>::infinity();
    double exclusiveMinimum = -std::numeric_limits<double>::infinity();
    double exclusiveMaximum = std::numeric_limits<double>::infinity();
};

// Compiled nodes of one schema node tree; they point into the JSON nodes
// they were read from, which must outlive them.
class SchemaNodes {
public:
    // "$ref" resolves to the contract's own definitions.
    const SchemaNode& compile(const nlohmann::json& node);

private:
    std::deque<SchemaNode> nodes_;  // grows without moving its elements
};

// The compiled form of a definition of `schemas`, built once for the whole
// contract on first use; nullptr for any other JSON node.
const SchemaNode* compiledDefinition(const nlohmann::json& node);

}  // namespace vr

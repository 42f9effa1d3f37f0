/*
 * Turns JSON Schema nodes into linked records that can be checked without looking keywords up. The
 * definitions under "$defs" are compiled together on first use and found again by the address of
 * their JSON; any other node is compiled on request into its caller's own storage, while its
 * references still lead to the shared definitions. Both routes go through the same recursive pair,
 * which appends to a deque and links nodes by plain pointers.
 */
#include "core/schema_node.h"

#include "core/schema.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>

namespace vr {
namespace {

using Json = nlohmann::json;
using namespace std::string_view_literals;
using Definitions = std::map<std::string_view, SchemaNode*>;

SchemaNode::Type typeNamed(const std::string& name) {
    using Type = SchemaNode::Type;
    static const std::map<std::string, Type, std::less<>> types = {
        {"object", Type::object}, {"array", Type::array},     {"string", Type::string}, {"integer", Type::integer},
        {"number", Type::number}, {"boolean", Type::boolean}, {"null", Type::null}};
    auto found = types.find(name);
    return found == types.end() ? Type::any : found->second;
}

void fill(SchemaNode& compiled, const Json& node, const Definitions& definitions, std::deque<SchemaNode>& nodes);

SchemaNode& add(const Json& node, const Definitions& definitions, std::deque<SchemaNode>& nodes) {
    // The reference survives the recursive appends made while filling, because a deque does not
    // move its elements when it grows at the end; a vector would leave it dangling.
    SchemaNode& compiled = nodes.emplace_back();
    fill(compiled, node, definitions, nodes);
    return compiled;
}

void fill(SchemaNode& compiled, const Json& node, const Definitions& definitions, std::deque<SchemaNode>& nodes) {
    auto keyword = [&node](std::string_view name) -> const Json* {
        auto found = node.find(name);
        return found == node.end() ? nullptr : &*found;
    };
    if (const Json* reference = keyword("$ref")) {
        // The prefix is cut off by length without being compared: "#/$defs/Scene" gives "Scene". A
        // name that is not a definition makes `at` throw.
        const std::string_view target = reference->get_ref<const std::string&>();
        // Only the address is taken, so the target may still be unfilled here.
        compiled.reference = definitions.at(target.substr("#/$defs/"sv.size()));
        return;
    }
    if (const Json* alternatives = keyword("anyOf")) {
        compiled.choice = true;
        for (const Json& alternative : *alternatives)
            compiled.alternatives.push_back(&add(alternative, definitions, nodes));
        return;
    }
    // Read before the type, so a node with "const" or "enum" but no "type" still constrains its
    // value.
    compiled.constant = keyword("const");
    compiled.options = keyword("enum");
    const Json* type = keyword("type");
    if (type == nullptr) return;
    compiled.type = typeNamed(type->get_ref<const std::string&>());
    // An absent keyword leaves the field's default, a bound that excludes nothing, so the checker
    // needs no test for presence.
    auto read = [&keyword](std::string_view name, auto& setting) {
        if (const Json* value = keyword(name)) value->get_to(setting);
    };
    switch (compiled.type) {
        case SchemaNode::Type::object:
            // Iterating the object yields names in byte order, which the checker's single pass
            // over members and properties relies on.
            if (const Json* properties = keyword("properties"))
                for (const auto& [name, property] : properties->get_ref<const Json::object_t&>())
                    compiled.properties.push_back({name, &add(property, definitions, nodes)});
            if (const Json* required = keyword("required")) {
                for (const Json& name : *required) compiled.required.push_back(name.get_ref<const std::string&>());
                // The checker's `std::includes` needs sorted input and counts repeats: "b", "a",
                // "b" must become "a", "b", or an object would need two members named "b".
                std::sort(compiled.required.begin(), compiled.required.end());
                compiled.required.erase(std::unique(compiled.required.begin(), compiled.required.end()),
                                        compiled.required.end());
            }
            break;
        case SchemaNode::Type::array:
            if (const Json* items = keyword("items")) compiled.items = &add(*items, definitions, nodes);
            read("minItems", compiled.minItems);
            read("maxItems", compiled.maxItems);
            break;
        case SchemaNode::Type::string:
            read("minLength", compiled.minLength);
            read("maxLength", compiled.maxLength);
            if (const Json* pattern = keyword("pattern"))
                compiled.pattern = patternMatcher(pattern->get_ref<const std::string&>());
            break;
        case SchemaNode::Type::integer:
        case SchemaNode::Type::number:
            read("minimum", compiled.minimum);
            read("maximum", compiled.maximum);
            read("exclusiveMinimum", compiled.exclusiveMinimum);
            read("exclusiveMaximum", compiled.exclusiveMaximum);
            break;
        default:
            break;
    }
}

// Every definition of the contract, compiled once. The definitions are
// placed first so that any "$ref" can point to its target before that
// target is filled in.
struct Contract {
    Contract() {
        const auto& definitions = schemas.at("$defs").get_ref<const Json::object_t&>();
        for (const auto& [name, definition] : definitions) {
            SchemaNode& placed = nodes.emplace_back();
            byName.emplace(name, &placed);
            // The key is the address inside `schemas`, so an equal copy of a definition is not
            // found.
            byJson.emplace(&definition, &placed);
        }
        // Nested nodes land in the same deque, behind the definitions already placed.
        for (const auto& [name, definition] : definitions) fill(*byName.at(name), definition, byName, nodes);
    }

    std::deque<SchemaNode> nodes;
    Definitions byName;
    std::unordered_map<const Json*, const SchemaNode*> byJson;
};

const Contract& contract() {
    // Built on the first call rather than at start-up, since `schemas` belongs to another unit and
    // must be parsed first.
    static const Contract compiled;
    return compiled;
}

}  // namespace

const SchemaNode& SchemaNodes::compile(const Json& node) {
    // Earlier results stay valid as more nodes are compiled, for as long as this object lives.
    return add(node, contract().byName, nodes_);
}

const SchemaNode* compiledDefinition(const Json& node) {
    const auto& byJson = contract().byJson;
    auto found = byJson.find(&node);
    return found == byJson.end() ? nullptr : found->second;
}

}  // namespace vr

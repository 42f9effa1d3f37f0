#include "core/schema_check.h"

#include "core/error.h"
#include "core/schema_node.h"
#include "core/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vr {
namespace {

using Json = nlohmann::json;

constexpr double maxSafeInteger = 9007199254740991.0;  // 2^53 - 1

// The checks below return false at the first mismatch and leave `pointer` at
// the failing place; on success `pointer` is as it was. The pointer is one
// buffer, extended and cut back, so a valid document allocates no pointers.
//
// The recursion follows the schema, not the value: no definition reaches
// itself through "$ref" and the nodes that accept any value do not descend,
// so the depth is bounded by the contract's nesting however deep the value.
bool conforms(const SchemaNode& node, const Json& value, std::string& pointer);

bool someAlternativeConforms(const SchemaNode& node, const Json& value, std::string& pointer) {
    const std::size_t here = pointer.size();
    for (const SchemaNode* alternative : node.alternatives) {
        try {
            if (conforms(*alternative, value, pointer)) return true;
        } catch (const Error&) {
            // An unsupported pattern rules out this alternative only.
        }
        pointer.resize(here);
    }
    return false;
}

bool objectConforms(const SchemaNode& node, const Json& value, std::string& pointer) {
    if (!value.is_object()) return false;
    // Members are kept in byte order of their names, as the compiled
    // properties and required names are, so both are matched in one pass.
    const auto& members = value.get_ref<const Json::object_t&>();
    auto memberName = [](const Json::object_t::value_type& member) -> std::string_view { return member.first; };
    if (!std::ranges::includes(members, node.required, {}, memberName)) return false;
    const std::size_t here = pointer.size();
    auto property = node.properties.begin();
    for (const auto& [name, member] : members) {
        while (property != node.properties.end() && property->name < name) ++property;
        if (property == node.properties.end() || property->name != name) return false;  // unknown: at the object
        pointer += '/';
        pointer += name;
        if (!conforms(*property->node, member, pointer)) return false;
        pointer.resize(here);
    }
    return true;
}

bool arrayConforms(const SchemaNode& node, const Json& value, std::string& pointer) {
    if (!value.is_array()) return false;
    const std::size_t size = value.size();
    if (size < node.minItems || size > node.maxItems) return false;
    if (node.items == nullptr) return true;
    const std::size_t here = pointer.size();
    for (std::size_t index = 0; index < size; ++index) {
        char digits[24];
        pointer += '/';
        pointer.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
        if (!conforms(*node.items, value[index], pointer)) return false;
        pointer.resize(here);
    }
    return true;
}

bool stringConforms(const SchemaNode& node, const Json& value) {
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    // A text has no more code points than bytes, so without a lower bound a
    // short enough text needs no count.
    if (node.minLength > 0 || text.size() > node.maxLength) {
        const std::size_t length = codePointCount(text);
        if (length < node.minLength || length > node.maxLength) return false;
    }
    return node.pattern == nullptr || node.pattern(text);
}

bool numberConforms(const SchemaNode& node, const Json& value) {
    if (!value.is_number()) return false;
    const double number = value.get<double>();
    if (!std::isfinite(number)) return false;
    if (node.type == SchemaNode::Type::integer && (std::trunc(number) != number || std::fabs(number) > maxSafeInteger))
        return false;
    return number >= node.minimum && number <= node.maximum && number > node.exclusiveMinimum &&
           number < node.exclusiveMaximum;
}

bool conforms(const SchemaNode& node, const Json& value, std::string& pointer) {
    if (node.reference != nullptr) return conforms(*node.reference, value, pointer);
    if (node.choice) return someAlternativeConforms(node, value, pointer);
    if (node.constant != nullptr && value != *node.constant) return false;
    if (node.options != nullptr && std::find(node.options->begin(), node.options->end(), value) == node.options->end())
        return false;
    switch (node.type) {
        case SchemaNode::Type::object: return objectConforms(node, value, pointer);
        case SchemaNode::Type::array: return arrayConforms(node, value, pointer);
        case SchemaNode::Type::string: return stringConforms(node, value);
        case SchemaNode::Type::integer:
        case SchemaNode::Type::number: return numberConforms(node, value);
        case SchemaNode::Type::boolean: return value.is_boolean();
        case SchemaNode::Type::null: return value.is_null();
        case SchemaNode::Type::any: return true;
    }
    return true;
}

}  // namespace

void check(const Json& node, const Json& value, std::string pointer) {
    // The contract's definitions are compiled once; any other node (a part
    // of one, or a node of the caller's own) is compiled for this check.
    SchemaNodes own;
    const SchemaNode* compiled = compiledDefinition(node);
    if (compiled == nullptr) compiled = &own.compile(node);
    if (!conforms(*compiled, value, pointer)) throw Error("SCHEMA_INVALID", "Schema mismatch at " + pointer, pointer);
}

}  // namespace vr

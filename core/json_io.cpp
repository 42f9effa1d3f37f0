#include "core/json_io.h"

#include "core/error.h"
#include "core/input_file.h"

#include <cstring>
#include <unordered_set>
#include <vector>

namespace vr {

std::string read(const std::filesystem::path& path) {
    return InputFile(path).readAll();
}

namespace {

// The library's document builder with two more refusals: a key repeated in
// one object and nesting deeper than maxJsonDepth. (Its callback parser
// would do the same, but scans the enclosing container for discarded values
// at the end of every object: quadratic in an array of objects.)
class CheckedDocumentBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    explicit CheckedDocumentBuilder(Json& result) : json_sax_dom_parser(result, /*allow_exceptions=*/true) {}

    bool start_object(std::size_t elements) {
        open();
        openKeys_.emplace_back();
        return json_sax_dom_parser::start_object(elements);
    }
    bool key(std::string& name) {
        if (!openKeys_.back().insert(name).second) throw Error("SCHEMA_INVALID", "Duplicate JSON key");
        return json_sax_dom_parser::key(name);
    }
    bool end_object() {
        openKeys_.pop_back();
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t elements) {
        open();
        return json_sax_dom_parser::start_array(elements);
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

private:
    // `depth_` counts the containers already open around this one.
    void open() {
        if (depth_ >= maxJsonDepth) throw Error("SCHEMA_INVALID", "JSON nesting too deep");
        ++depth_;
    }

    int depth_ = 0;
    std::vector<std::unordered_set<std::string>> openKeys_;
};

}  // namespace

Json parse(std::string_view text) {
    Json value;
    CheckedDocumentBuilder builder(value);
    try {
        Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, /*strict=*/true,
                        /*ignore_comments=*/false);
    } catch (const Json::exception& e) {
        throw Error("SCHEMA_INVALID", e.what());
    }
    // The library reads a NUL byte as the end of input; any NUL that it let
    // through therefore stands after the value.
    if (std::memchr(text.data(), '\0', text.size()) != nullptr)
        throw Error("SCHEMA_INVALID", "Unexpected data after JSON value");
    return value;
}

Json load(const std::filesystem::path& path) {
    return parse(read(path));
}

}  // namespace vr

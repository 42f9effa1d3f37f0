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

Json parse(const std::string& text) {
    std::vector<std::unordered_set<std::string>> openKeys;
    auto watch = [&openKeys](int depth, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                // `depth` counts the containers already open around this one.
                if (depth >= maxJsonDepth) throw Error("SCHEMA_INVALID", "JSON nesting too deep");
                if (event == Json::parse_event_t::object_start) openKeys.emplace_back();
                break;
            case Json::parse_event_t::key:
                if (!openKeys.back().insert(parsed.get_ref<const std::string&>()).second)
                    throw Error("SCHEMA_INVALID", "Duplicate JSON key");
                break;
            case Json::parse_event_t::object_end:
                openKeys.pop_back();
                break;
            default:
                break;
        }
        return true;
    };
    Json value;
    try {
        value = Json::parse(text, watch, /*allow_exceptions=*/true, /*ignore_comments=*/false);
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

#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vr::test {

// External buffer files by their decoded uri: the in-memory catalogue.
using BufferFiles = std::map<std::string, std::shared_ptr<const std::string>>;

// Runs every phase of the reader on `bytes` (parse, buffer loading from
// `files`, validation) and then every read the import can make, each on its
// own. A vr::Error ends one phase or read; anything else escapes.
void fuzzGltfReader(std::string_view bytes, const BufferFiles& files = {});

}  // namespace vr::test

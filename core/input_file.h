#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vr {

// A regular file opened for reading, so its size can be checked before its
// bytes are read. Opening anything that is not a regular file fails with
// "IO_ERROR", "Cannot open " + file name.
class InputFile {
public:
    explicit InputFile(const std::filesystem::path& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::uint64_t size() const { return size_; }
    // Reads from the current position to the end of the file.
    std::string readAll();

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string name_;
};

}  // namespace vr

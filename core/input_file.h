#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vr {

// Bytes read from a file. Allocated without zero-filling, since the read
// overwrites them at once: for a large asset, writing every byte twice
// costs as much as reading it.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::size_t size) : data_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}

    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_.get(), size_}; }
    operator std::string_view() const { return view(); }
    friend bool operator==(const Bytes& bytes, std::string_view other) { return bytes.view() == other; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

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
    // Reads the size() bytes the file had when it was opened, in chunks,
    // several at once, and hands each chunk to `inOrder` in file order while
    // later ones are still being read. Nothing when the file no longer holds
    // exactly size() bytes; `inOrder` may have seen some chunks then.
    std::optional<Bytes> readSized(const std::function<void(std::string_view)>& inOrder);

private:
    // Fills `out` from `offset` on; fewer bytes only at the end of the file.
    std::size_t readAt(std::uint64_t offset, char* out, std::size_t count) const;

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string name_;
};

}  // namespace vr

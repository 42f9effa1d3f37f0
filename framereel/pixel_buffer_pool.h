#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace framereel {

// One 32-bit BGRA image in memory (bytes B, G, R, A per pixel), rows
// `bytesPerRow()` apart.
class PixelBuffer {
public:
    PixelBuffer(int width, int height, std::size_t bytesPerRow, std::uint8_t* memory);
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::uint8_t* baseAddress() const { return memory_; }

private:
    int width_;
    int height_;
    std::size_t bytesPerRow_;
    std::uint8_t* memory_;  // owned; from std::aligned_alloc
};

// Hands out pixel buffers of one size and takes them back when their last
// user lets go, so a steady stream of frames reuses a few buffers.
class PixelBufferPool {
public:
    PixelBufferPool(int width, int height);

    // A free buffer, or a new one; null when memory runs out.
    std::shared_ptr<PixelBuffer> createPixelBuffer();

private:
    struct FreeList {
        std::mutex mutex;
        std::vector<std::unique_ptr<PixelBuffer>> buffers;
    };

    int width_;
    int height_;
    // Shared with every buffer handed out, which may outlive the pool.
    std::shared_ptr<FreeList> free_ = std::make_shared<FreeList>();
};

}  // namespace framereel

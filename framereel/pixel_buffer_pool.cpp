/*
 * Allocates pixel buffers with padded rows and recycles them through a mutex-guarded free list.
 * createPixelBuffer takes from that list before allocating, and the deleter it attaches puts the
 * buffer back. A buffer's pixels are not cleared on either route, so the user must write every
 * pixel it relies on.
 */
#include "framereel/pixel_buffer_pool.h"

#include <cstdlib>

namespace framereel {
namespace {

// Rows and the base address on cache-line boundaries, which the colour
// conversion's vector code prefers (and a whole number of them per buffer,
// as aligned_alloc requires).
constexpr std::size_t alignment = 64;

std::size_t alignedRowBytes(int width) {
    // Rounds up to whole cache lines: a width of 100 needs 400 bytes and gets 448, while a width
    // of 16 fills exactly 64.
    const std::size_t bytes = static_cast<std::size_t>(width) * 4;
    return (bytes + alignment - 1) / alignment * alignment;
}

}  // namespace

PixelBuffer::PixelBuffer(int width, int height, std::size_t bytesPerRow, std::uint8_t* memory)
    : width_(width), height_(height), bytesPerRow_(bytesPerRow), memory_(memory) {}

PixelBuffer::~PixelBuffer() {
    std::free(memory_);
}

PixelBufferPool::PixelBufferPool(int width, int height) : width_(width), height_(height) {}

std::shared_ptr<PixelBuffer> PixelBufferPool::createPixelBuffer() {
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(free_->mutex);
        if (!free_->buffers.empty()) {
            buffer = std::move(free_->buffers.back());
            free_->buffers.pop_back();
        }
    }
    if (!buffer) {
        const std::size_t bytesPerRow = alignedRowBytes(width_);
        auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(alignment, bytesPerRow * static_cast<std::size_t>(height_)));
        if (memory == nullptr) return nullptr;
        buffer = std::make_unique<PixelBuffer>(width_, height_, bytesPerRow, memory);
    }
    // The deleter relists the buffer instead of freeing it. The list holds plain unique_ptrs, so
    // no reference cycle keeps it alive.
    return std::shared_ptr<PixelBuffer>(buffer.release(), [free = free_](PixelBuffer* returned) {
        std::lock_guard lock(free->mutex);
        free->buffers.emplace_back(returned);
    });
}

}  // namespace framereel

#pragma once

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <vector>

namespace vr {

// Runs task(0) to task(count - 1), several at once in the current task
// arena, and throws what running them in index order would throw: the
// failure of the lowest index that fails, once every task started has
// ended. A task past one that failed may not run at all.
template <typename Task>
void runInIndexOrder(std::size_t count, const Task& task) {
    std::vector<std::exception_ptr> failures(count);
    std::atomic<std::size_t> firstFailure = count;
    tbb::parallel_for(
        std::size_t{0}, count,
        [&](std::size_t i) {
            if (i > firstFailure.load(std::memory_order_relaxed)) return;
            try {
                task(i);
            } catch (...) {
                failures[i] = std::current_exception();
                std::size_t seen = firstFailure.load(std::memory_order_relaxed);
                while (i < seen && !firstFailure.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
                }
            }
        },
        tbb::simple_partitioner());  // one task each: they may differ in size by far
    if (const std::size_t failed = firstFailure.load(); failed < count) std::rethrow_exception(failures[failed]);
}

}  // namespace vr

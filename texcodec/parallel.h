#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace vr::texcodec {

// Runs work(row) for every row in [0, rows) on one worker per hardware
// thread, each taking the next unclaimed row; joined before returning. Rows
// must be independent, so the result does not depend on the thread count.
template <typename Work>
void forEachRow(uint32_t rows, Work&& work) {
    const uint32_t threads = std::min<uint32_t>(std::max(1u, std::thread::hardware_concurrency()), rows);
    std::atomic<uint32_t> next{0};
    auto worker = [&] {
        for (uint32_t row; (row = next.fetch_add(1)) < rows;) work(row);
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);  // no reallocation once threads run
    for (uint32_t i = 1; i < threads; ++i) {
        // Where no more threads can be started, the ones there do the work.
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break;
        }
    }
    worker();
    for (std::thread& t : pool) t.join();
}

}  // namespace vr::texcodec

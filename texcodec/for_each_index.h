#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "texcodec/worker_pool.h"

namespace vr::texcodec {

// Runs work(i) for every i in [0, count) across the pool's workers, in fixed
// chunks of indices, so that small items do not pay a claim each.
template <typename Work>
void forEachIndex(WorkerPool& pool, size_t count, Work&& work) {
    constexpr size_t kChunk = 64;
    pool.forEachRow(uint32_t((count + kChunk - 1) / kChunk), [&](uint32_t chunk) {
        for (size_t i = chunk * kChunk, end = std::min(count, i + kChunk); i < end; ++i) work(i);
    });
}

}  // namespace vr::texcodec

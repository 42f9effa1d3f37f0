#include "texcodec/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace vr::texcodec {

unsigned usableCpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    // A mask wider than cpu_set_t: more CPUs than the process can use anyway.
    return std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    posted_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::run(uint32_t rows, Call call, void* callable) {
    if (workers_ == 1 || rows <= 1) {
        for (uint32_t row = 0; row < rows; ++row) call(callable, row);
        return;
    }
    if (threads_.empty()) startThreads();
    {
        std::lock_guard lock(mutex_);
        call_ = call;
        callable_ = callable;
        rows_ = rows;
        next_ = 0;
        failure_ = nullptr;
        busy_ = unsigned(threads_.size());
        ++generation_;
    }
    posted_.notify_all();
    claimRows();
    std::unique_lock lock(mutex_);
    // Only once every thread has left the pass may `callable` go out of scope.
    finished_.wait(lock, [&] { return busy_ == 0; });
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WorkerPool::startThreads() {
    threads_.reserve(workers_ - 1);
    for (unsigned i = 1; i < workers_; ++i) {
        // Where no more threads can be started, the ones there do the work.
        try {
            threads_.emplace_back(&WorkerPool::serve, this, generation_);
        } catch (const std::system_error&) {
            break;
        }
    }
}

void WorkerPool::serve(uint64_t seen) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            posted_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
        }
        claimRows();
        std::lock_guard lock(mutex_);
        if (--busy_ == 0) finished_.notify_one();
    }
}

void WorkerPool::claimRows() {
    for (uint64_t row; (row = next_.fetch_add(1)) < rows_;) {
        try {
            call_(callable_, uint32_t(row));
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
            next_ = rows_;  // the rows not yet started stay undone
        }
    }
}

}  // namespace vr::texcodec

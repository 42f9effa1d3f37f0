#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace vr::texcodec {

// The CPUs the calling thread may run on (its affinity mask), at least 1.
unsigned usableCpus();

// One set of threads for all the passes of one encode or decode: the
// threads start with the first pass of more than one row and wait between
// passes. The calling thread works too. Rows must be independent, so the
// result does not depend on the number of workers.
class WorkerPool {
public:
    WorkerPool() : WorkerPool(usableCpus()) {}
    explicit WorkerPool(unsigned workers) : workers_(workers < 1 ? 1 : workers) {}
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs work(row) for every row in [0, rows), each worker taking the next
    // unclaimed row, and returns once all are done. When a row throws, no
    // further rows start and the first exception is rethrown here.
    template <typename Work>
    void forEachRow(uint32_t rows, Work&& work) {
        using Callable = std::remove_reference_t<Work>;
        run(rows, [](void* callable, uint32_t row) { (*static_cast<Callable*>(callable))(row); },
            const_cast<void*>(static_cast<const void*>(&work)));
    }

private:
    using Call = void (*)(void*, uint32_t);
    void run(uint32_t rows, Call call, void* callable);
    void startThreads();
    void serve(uint64_t seen);
    void claimRows();

    unsigned workers_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable posted_, finished_;
    uint64_t generation_ = 0;   // passes posted so far
    unsigned busy_ = 0;         // threads still on the current pass
    bool stopping_ = false;
    // The current pass; written under the mutex before it is posted.
    Call call_ = nullptr;
    void* callable_ = nullptr;
    uint32_t rows_ = 0;
    std::atomic<uint64_t> next_{0};
    std::exception_ptr failure_;
};

}  // namespace vr::texcodec

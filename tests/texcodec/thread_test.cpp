// Threads of the encoder: as many as the affinity mask allows, one set for
// every pass of an encode, and a failing worker reported as a result code.
// This program replaces pthread_create and the global allocation functions,
// so it counts the threads the loaded library starts and can make a worker's
// allocation fail.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <thread>

#include "images.h"
#include "ktx2_builder.h"
#include "support/temp_dir.h"
#include "texcodec/worker_pool.h"
#include "texcodec_library.h"

namespace {

std::atomic<int> threadsStarted{0};

// While set, allocations on every thread but this one fail.
std::atomic<bool> failOtherThreads{false};
std::atomic<int> failedAllocations{0};
pthread_t allowedThread;

void* allocate(std::size_t size) {
    if (failOtherThreads && !pthread_equal(pthread_self(), allowedThread)) {
        ++failedAllocations;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) noexcept {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    ++threadsStarted;
    return next(thread, attributes, start, argument);
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vr::test {
namespace {

// Limits the calling thread (and the threads it starts) to the first `count`
// CPUs of its mask while the object lives.
class CpuLimit {
public:
    explicit CpuLimit(int count) {
        sched_getaffinity(0, sizeof saved_, &saved_);
        if (CPU_COUNT(&saved_) < count) return;
        cpu_set_t limited;
        CPU_ZERO(&limited);
        for (int cpu = 0, taken = 0; taken < count; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) CPU_SET(cpu, &limited), ++taken;
        applied_ = sched_setaffinity(0, sizeof limited, &limited) == 0;
    }
    ~CpuLimit() { sched_setaffinity(0, sizeof saved_, &saved_); }
    bool applied() const { return applied_; }

private:
    cpu_set_t saved_;
    bool applied_ = false;
};

struct Encoded {
    int result = -1;
    int threads = 0;
    std::string bytes;
};

Encoded encode(const TempDir& dir, const Image& image, bool uastc) {
    const std::string path = (dir / "t.ktx2").string();
    std::remove(path.c_str());
    Encoded out;
    const int before = threadsStarted;
    out.result = texcodec().encodeToFile(path.c_str(), image.pixels.data(), image.width, image.height,
                                         image.channels, 50, 0, uastc, 0);
    out.threads = threadsStarted - before;
    out.bytes = readBytes(path);
    return out;
}

TEST(TexcodecWorkerPool, HasAWorkerPerCpuOfTheMaskAndStartsItsThreadsOnce) {
    for (int cpus : {1, 2, 3}) {
        CpuLimit limit(cpus);
        if (!limit.applied()) continue;
        EXPECT_EQ(vr::texcodec::usableCpus(), unsigned(cpus));
        const int before = threadsStarted;
        {
            vr::texcodec::WorkerPool pool;
            for (int pass = 0; pass < 5; ++pass) {
                std::vector<std::atomic<int>> done(200);
                pool.forEachRow(200, [&](uint32_t row) { ++done[row]; });
                for (const std::atomic<int>& d : done) ASSERT_EQ(d, 1) << "pass " << pass;
            }
        }
        EXPECT_EQ(threadsStarted - before, cpus - 1) << cpus << " CPUs";
    }
}

TEST(TexcodecWorkerPool, HandsAWorkersExceptionToTheCallerAndStaysUsable) {
    vr::texcodec::WorkerPool pool(2);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> thrown{false};
    auto failOnWorker = [&](uint32_t) {
        if (std::this_thread::get_id() != caller) {
            thrown = true;
            throw std::runtime_error("worker");
        }
        // The caller waits, so the worker gets rows.
        for (int i = 0; i < 10000 && !thrown; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    EXPECT_THROW(pool.forEachRow(64, failOnWorker), std::runtime_error);
    std::atomic<int> rows{0};
    pool.forEachRow(64, [&](uint32_t) { ++rows; });
    EXPECT_EQ(rows, 64);
}

TEST(TexcodecThreads, AnEncodeStartsOneThreadPerFurtherCpuForAllItsPasses) {
    TempDir dir;
    const Image image = syntheticImage(128, 96, 4, 3);
    for (bool uastc : {true, false}) {
        Encoded one, three;
        {
            CpuLimit limit(1);
            ASSERT_TRUE(limit.applied());
            one = encode(dir, image, uastc);
        }
        ASSERT_EQ(one.result, TEXCODEC_SUCCESS);
        EXPECT_EQ(one.threads, 0) << (uastc ? "UASTC" : "ETC1S");
        CpuLimit limit(3);
        if (!limit.applied()) GTEST_SKIP() << "fewer than 3 CPUs";
        three = encode(dir, image, uastc);
        ASSERT_EQ(three.result, TEXCODEC_SUCCESS);
        EXPECT_EQ(three.threads, 2) << (uastc ? "UASTC" : "ETC1S");
        EXPECT_EQ(three.bytes, one.bytes) << "the bytes depend on the thread count";
    }
}

TEST(TexcodecThreads, AWorkerThatCannotAllocateGivesOutOfMemory) {
    TempDir dir;
    const Image image = syntheticImage(128, 96, 4, 4);
    CpuLimit limit(2);
    if (!limit.applied()) GTEST_SKIP() << "fewer than 2 CPUs";
    // UASTC, whose block search allocates on the workers; the ETC1S passes
    // work in place.
    const bool uastc = true;
    allowedThread = pthread_self();
    // On a loaded machine the calling thread may finish every row before the
    // worker wakes; such an encode has nothing to report, so try again.
    bool workerFailed = false;
    for (int attempt = 0; attempt < 50 && !workerFailed; ++attempt) {
        failedAllocations = 0;
        failOtherThreads = true;
        const Encoded encoded = encode(dir, image, uastc);
        failOtherThreads = false;
        workerFailed = failedAllocations > 0;
        EXPECT_EQ(encoded.result, workerFailed ? TEXCODEC_OUT_OF_MEMORY : TEXCODEC_SUCCESS);
    }
    ASSERT_TRUE(workerFailed) << "no worker allocated in 50 encodes";
    EXPECT_EQ(encode(dir, image, uastc).result, TEXCODEC_SUCCESS);
}

}  // namespace
}  // namespace vr::test

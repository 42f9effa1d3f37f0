#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace framereel {

// A counting semaphore that starts at zero; waits can time out.
class Semaphore {
public:
    void signal();

    // True when a signal was taken, false when the time ran out first.
    bool waitFor(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    long count_ = 0;
};

}  // namespace framereel

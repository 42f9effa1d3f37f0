/*
 * Counts signals under a mutex, so one sent before anyone waits is kept for a later waitFor.
 */
#include "framereel/semaphore.h"

namespace framereel {

void Semaphore::signal() {
    {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    signalled_.notify_one();
}

bool Semaphore::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!signalled_.wait_for(lock, timeout, [this] { return count_ > 0; })) return false;
    --count_;
    return true;
}

}  // namespace framereel

// The multi-source wait object.
#include "platform/message_queue.h"

namespace vantrel::platform {

uint64_t WaitObject::Epoch() const {
    std::lock_guard lock(mutex_);
    return epoch_;
}

void WaitObject::Wake() {
    {
        std::lock_guard lock(mutex_);
        // The epoch changes under the lock before the notify, so a waiter holding the old value
        // sees the change in its predicate and cannot miss the wake-up.
        ++epoch_;
    }
    cv_.notify_all();
}

void WaitObject::Wait(uint64_t seen) {
    std::unique_lock lock(mutex_);
    // Returns at once when the epoch already differs from seen.
    cv_.wait(lock, [&] { return epoch_ != seen; });
}

bool WaitObject::WaitFor(uint64_t seen, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, bound, [&] { return epoch_ != seen; });
}

}  // namespace vantrel::platform

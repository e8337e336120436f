// Auto- and manual-reset events on a mutex and condition variable.
#include "platform/event.h"

namespace vantrel::platform {

void Event::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    // Notifying after the lock is released lets the woken waiter take the mutex at once.
    // Auto-reset wakes one waiter because the first to return clears set_. Manual-reset wakes all
    // because the event stays set.
    if (manual_) cv_.notify_all(); else cv_.notify_one();
}

void Event::Clear() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

void Event::Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return set_; });
    // Auto-reset clears the event under the same lock as the wait, so each Set releases exactly
    // one Wait.
    if (!manual_) set_ = false;
}

bool Event::WaitFor(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, bound, [&] { return set_; })) return false;
    if (!manual_) set_ = false;
    return true;
}

}  // namespace vantrel::platform

// A FIFO for handing items between threads, and the wait object that lets one thread wait on
// several queues (and an abort signal) at once. Each queue may be attached to any number of
// wait objects; every Put wakes all of them.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vantrel::platform {

// A generation counter that every attached source bumps. A waiter reads Epoch(), checks its
// sources, then waits for the epoch to move: no wake-up between the check and the wait is lost.
class WaitObject {
public:
    uint64_t Epoch() const;
    void Wake();
    void Wait(uint64_t seen);
    // True when woken within the bound.
    bool WaitFor(uint64_t seen, std::chrono::milliseconds bound);

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t epoch_ = 0;
};

template <typename T>
class MessageQueue {
public:
    void Put(T item) {
        std::unique_lock lock(mutex_);
        items_.push_back(std::move(item));
        WakeAfterUnlock(lock, false);
    }
    // Puts every item of the batch (which is left empty) with one wake-up.
    void PutAll(std::vector<T>& batch) {
        if (batch.empty()) return;
        std::unique_lock lock(mutex_);
        for (auto& item : batch) items_.push_back(std::move(item));
        batch.clear();
        WakeAfterUnlock(lock, true);
    }
    // Blocks until an item arrives.
    T Get() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !items_.empty(); });
        return PopLocked();
    }
    std::optional<T> TryGet() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        return PopLocked();
    }
    std::optional<T> GetFor(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, bound, [&] { return !items_.empty(); })) return std::nullopt;
        return PopLocked();
    }
    // Removes every queued item (used when a queue's reader goes away).
    std::vector<T> DrainAll() {
        std::lock_guard lock(mutex_);
        std::vector<T> out;
        for (auto& item : items_) out.push_back(std::move(item));
        items_.clear();
        return out;
    }
    size_t Size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    void Attach(std::shared_ptr<WaitObject> waiter) {
        bool pending;
        {
            std::lock_guard lock(mutex_);
            waiters_.push_back(waiter);
            pending = !items_.empty();
        }
        if (pending) waiter->Wake();
    }
    void Detach(const std::shared_ptr<WaitObject>& waiter) {
        std::lock_guard lock(mutex_);
        waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
    }

private:
    // Wakes the readers (one, or all for a batch) and every attached wait object, outside
    // the queue's lock.
    void WakeAfterUnlock(std::unique_lock<std::mutex>& lock, bool all) {
        const std::vector<std::shared_ptr<WaitObject>> wake = waiters_;
        lock.unlock();
        if (all) cv_.notify_all();
        else cv_.notify_one();
        for (const auto& w : wake) w->Wake();
    }

    T PopLocked() {
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<T> items_;
    std::vector<std::shared_ptr<WaitObject>> waiters_;
};

}  // namespace vantrel::platform

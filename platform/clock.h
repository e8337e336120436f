// Clocks and sleeps behind one small interface, so that the one-second polls and
// multi-second waits of the operations can run instantly in tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace vantrel::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time for elapsed-time displays and bounded waits.
    virtual std::chrono::steady_clock::time_point Now() = 0;
    virtual void SleepFor(std::chrono::milliseconds duration) = 0;
    // Calendar time in seconds since 1 January 1970 UTC; none when the clock cannot be read.
    virtual std::optional<int64_t> WallSeconds() = 0;
};

// The real clock of the machine.
Clock& SystemClock();

// A clock that moves only when told to (or when someone sleeps on it). Thread-safe.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::optional<int64_t> wall_seconds = 0) : wall_(wall_seconds) {}
    std::chrono::steady_clock::time_point Now() override;
    void SleepFor(std::chrono::milliseconds duration) override;  // advances, never blocks
    std::optional<int64_t> WallSeconds() override;
    void Advance(std::chrono::milliseconds duration);
    void SetWallSeconds(std::optional<int64_t> seconds);
    int SleepCount() const { return sleeps_.load(); }

private:
    mutable std::mutex mutex_;
    std::chrono::steady_clock::duration offset_{};
    std::optional<int64_t> wall_;
    std::atomic<int> sleeps_{0};
};

}  // namespace vantrel::platform

// The system clock and the manual clock used by tests.
#include "platform/clock.h"

#include <ctime>
#include <thread>

namespace vantrel::platform {
namespace {

class RealClock final : public Clock {
public:
    std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
    void SleepFor(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
    // timespec_get returns TIME_UTC on success and 0 on failure.
    std::optional<int64_t> WallSeconds() override {
        std::timespec ts{};
        if (std::timespec_get(&ts, TIME_UTC) != TIME_UTC) return std::nullopt;
        return static_cast<int64_t>(ts.tv_sec);
    }
};

}  // namespace

Clock& SystemClock() {
    static RealClock clock;
    return clock;
}

std::chrono::steady_clock::time_point ManualClock::Now() {
    std::lock_guard lock(mutex_);
    // Time starts at the clock's epoch and moves only by Advance or SleepFor.
    return std::chrono::steady_clock::time_point{} + offset_;
}

void ManualClock::SleepFor(std::chrono::milliseconds duration) {
    // A sleep is counted and then advances the clock at once, so a waiting loop finishes without
    // real delay.
    sleeps_.fetch_add(1);
    Advance(duration);
}

std::optional<int64_t> ManualClock::WallSeconds() {
    std::lock_guard lock(mutex_);
    if (!wall_) return std::nullopt;
    // The stored base plus whole elapsed seconds. Example: set to 1000 at offset 2.5 s, the base
    // is stored as 998; at offset 3.5 s the result is 998 + 3 = 1001.
    return *wall_ + std::chrono::duration_cast<std::chrono::seconds>(offset_).count();
}

void ManualClock::Advance(std::chrono::milliseconds duration) {
    std::lock_guard lock(mutex_);
    offset_ += duration;
}

void ManualClock::SetWallSeconds(std::optional<int64_t> seconds) {
    std::lock_guard lock(mutex_);
    wall_ = seconds;
    // The offset is subtracted here so that an immediate read gives back exactly the value set,
    // and later reads add the time that passed since.
    if (wall_) *wall_ -= std::chrono::duration_cast<std::chrono::seconds>(offset_).count();
}

}  // namespace vantrel::platform

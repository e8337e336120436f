// A waitable event in the manner the engine expects: auto-reset (one waiter is released and
// the event clears) or manual-reset (stays set until Reset). Every wait can carry a bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vantrel::platform {

class Event {
public:
    enum class Reset { kAuto, kManual };
    explicit Event(Reset mode = Reset::kAuto, bool initially_set = false)
        : manual_(mode == Reset::kManual), set_(initially_set) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Clear();
    bool IsSet() const;
    void Wait();
    // True when the event was set within the bound.
    bool WaitFor(std::chrono::milliseconds bound);

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    const bool manual_;
    bool set_;
};

}  // namespace vantrel::platform

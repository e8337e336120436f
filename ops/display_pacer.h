// Paces the window updates of the data pump and the writer. Buffers pass every few
// microseconds, and a display command per buffer wakes the window thread each time while
// nobody can read that fast; updates closer together than the interval are skipped, and
// forced ones (the end of a track or of the data) always go.
#pragma once

#include <chrono>

namespace vantrel::engine {

class CDisplayPacer {
public:
    explicit CDisplayPacer(std::chrono::milliseconds interval = std::chrono::milliseconds(50)) : interval_(interval) {}

    // True when an update may go now; it then counts as sent.
    bool Due(bool force = false) {
        const auto now = std::chrono::steady_clock::now();
        if (!force && sent_ && now - last_ < interval_) return false;
        sent_ = true;
        last_ = now;
        return true;
    }

private:
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_{};
    bool sent_ = false;
};

}  // namespace vantrel::engine

// A recorder's write buffer in real time: what the host sends fills the drive's buffer, which
// the laser drains at the current write speed (1x = 75 sectors of 2352 bytes a second). A write
// that finds no room waits as a real drive does; a buffer that ran dry while a track was being
// written is a buffer under-run, unless the drive has under-run protection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vantrel::emu {

// The clock and the wait of a paced drive, replaceable so tests run on a clock of their own.
struct WritePaceTiming {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::steady_clock::duration)> wait;
};

class CWritePace {
public:
    using Clock = std::chrono::steady_clock;
    using Timing = WritePaceTiming;

    CWritePace(std::uint32_t capacity_bytes, bool underrun_protection, Timing timing = {});

    // Before a write: false when the buffer ran dry since the last write of this track.
    bool StillStreaming();
    // `bytes` taken from the host at `speed_kbs` (1000 bytes a second per unit); waits while
    // the buffer has no room for them.
    void Accept(std::uint32_t bytes, std::uint32_t speed_kbs);
    // The end of a track or session: waits until the buffer is on the disc.
    void Drain(std::uint32_t speed_kbs);
    // Bytes in the buffer now.
    std::uint32_t Fill() const;
    std::uint32_t Capacity() const { return capacity_; }

private:
    void Settle();

    std::uint32_t capacity_;
    bool protection_;
    Timing timing_;
    double fill_ = 0;
    double rate_ = 0;  // bytes a second while writing
    bool streaming_ = false;
    bool ran_dry_ = false;
    Clock::time_point last_{};
};

}  // namespace vantrel::emu

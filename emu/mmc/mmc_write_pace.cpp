// A recorder's write buffer drained in real time at the current write speed.
#include "emu/mmc/mmc_write_pace.h"

#include <algorithm>
#include <thread>

namespace vantrel::emu {

CWritePace::CWritePace(std::uint32_t capacity_bytes, bool underrun_protection, Timing timing)
    : capacity_(capacity_bytes), protection_(underrun_protection), timing_(std::move(timing)) {
    // Without a supplied clock the steady clock is used, and without a supplied wait the calling
    // thread sleeps, so Accept and Drain block in real time.
    if (!timing_.now) timing_.now = [] { return Clock::now(); };
    if (!timing_.wait) timing_.wait = [](Clock::duration d) { std::this_thread::sleep_for(d); };
    // The drain is measured from here, so time before the first Settle counts only once streaming
    // has started.
    last_ = timing_.now();
}

void CWritePace::Settle() {
    const Clock::time_point now = timing_.now();
    const double seconds = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    // Idle time drains nothing, but last_ still moves on, so a pause before the next Accept is not
    // taken off the buffer later.
    if (!streaming_ || seconds <= 0) return;
    // At 353 units the rate is 353000 bytes a second, so 0.1 s since the last Settle takes 35300
    // bytes off the fill.
    fill_ -= seconds * rate_;
    if (fill_ <= 0) {
        fill_ = 0;
        // A drive with under-run protection stops the laser and goes on where it stopped.
        if (!protection_) ran_dry_ = true;
    }
}

bool CWritePace::StillStreaming() {
    Settle();
    if (!ran_dry_) return true;
    ran_dry_ = false;
    streaming_ = false;
    fill_ = 0;
    return false;
}

void CWritePace::Accept(std::uint32_t bytes, std::uint32_t speed_kbs) {
    Settle();
    rate_ = std::max<double>(speed_kbs, 1) * 1000.0;
    streaming_ = true;
    // With capacity 1000000, fill 990000 and 20000 bytes arriving, over is 10000, so the host
    // waits 10000/rate seconds and Settle then counts what drained meanwhile.
    const double over = fill_ + bytes - capacity_;
    if (over > 0) {
        timing_.wait(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(over / rate_)));
        Settle();
    }
    // The cap is the larger of capacity and the write, so one write bigger than the whole buffer
    // is still counted in full.
    fill_ = std::min<double>(fill_ + bytes, std::max<double>(capacity_, bytes));
}

void CWritePace::Drain(std::uint32_t speed_kbs) {
    Settle();
    if (streaming_ && fill_ > 0) {
        const double rate = std::max<double>(speed_kbs, 1) * 1000.0;
        timing_.wait(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(fill_ / rate)));
    }
    // Restarting the clock after the wait keeps the next Settle from draining that time a second
    // time.
    last_ = timing_.now();
    fill_ = 0;
    streaming_ = false;
    ran_dry_ = false;
}

std::uint32_t CWritePace::Fill() const {
    if (!streaming_) return 0;
    // The drain since the last Settle is projected here without being stored, since the method is
    // const.
    const double seconds = std::chrono::duration<double>(timing_.now() - last_).count();
    return static_cast<std::uint32_t>(std::max(0.0, fill_ - std::max(0.0, seconds) * rate_));
}

}  // namespace vantrel::emu

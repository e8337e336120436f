// The filtering sample-rate converter.
#include "audio/resampler.h"

#include <soxr.h>

#include <algorithm>

namespace vantrel::audio {

namespace {
// Input frames taken from the source at a time; each call into the library (and each hand-over
// to the helper thread) has a fixed cost, so fewer, larger steps convert faster.
constexpr uint32_t kInputFrames = 16384;
}

CResampler::~CResampler() { Release(); }

void CResampler::Release() {
    if (helper_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        helper_.join();
    }
    for (Channel& channel : channels_) {
        if (channel.soxr != nullptr) soxr_delete(static_cast<soxr_t>(channel.soxr));
    }
    channels_.clear();
    step_ready_ = step_done_ = stopping_ = false;
}

bool CResampler::Init(uint32_t in_rate, uint32_t out_rate, uint32_t channels, bool dither) {
    Release();
    if (in_rate == 0 || out_rate == 0 || channels == 0 || channels > 2) return false;
    // The filter's output is taken as floating point and rounded here, with a dither that
    // repeats from run to run (the library's own is seeded from the clock).
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    // 20-bit precision: alias rejection and THD+N far beyond what 16-bit output can show, and
    // a good part less work than the 28-bit setting, whose stages copy much more.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // The library's own threads wait by spinning, which costs far more than it saves on a
    // busy machine; the channels are spread over threads here instead.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    channels_.resize(channels);
    for (Channel& channel : channels_) {
        soxr_error_t error = nullptr;
        channel.soxr = soxr_create(in_rate, out_rate, 1, &error, &io, &quality, &runtime);
        if (error != nullptr || channel.soxr == nullptr) {
            channel.soxr = nullptr;
            Release();
            return false;
        }
        channel.input.assign(kInputFrames, 0);
    }
    input_.assign(size_t{kInputFrames} * channels, 0);
    reducer_.emplace(dither);
    input_start_ = input_frames_ = served_ = 0;
    ended_ = drained_ = false;
    if (channels == 2) helper_ = std::thread([this] { HelperLoop(); });
    return true;
}

void CResampler::Step(Channel& channel, size_t start, size_t count, size_t room) const {
    channel.filtered.resize(room);
    channel.taken = channel.made = 0;
    // No input pointer tells the library that the input has ended: it drains the filter.
    const void* in = ended_ ? nullptr : channel.input.data() + start;
    const soxr_error_t error = soxr_process(static_cast<soxr_t>(channel.soxr), in, ended_ ? 0 : count,
                                            &channel.taken, channel.filtered.data(), room, &channel.made);
    channel.failed = error != nullptr;
}

void CResampler::HelperLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return step_ready_ || stopping_; });
        if (stopping_) return;
        step_ready_ = false;
        const size_t start = step_start_, count = step_count_, room = step_room_;
        lock.unlock();
        Step(channels_[1], start, count, room);
        lock.lock();
        step_done_ = true;
        wake_.notify_all();
    }
}

bool CResampler::Refill(const Pull& pull) {
    const size_t count = channels_.size();
    if (input_frames_ == 0 && !ended_) {
        input_start_ = 0;
        input_frames_ = pull(input_.data(), kInputFrames);
        ended_ = input_frames_ == 0;
        for (size_t c = 0; c < count; ++c) {
            int16_t* to = channels_[c].input.data();
            for (size_t i = 0; i < input_frames_; ++i) to[i] = input_[i * count + c];
        }
    }
    // A whole block's worth of room each time, whatever the caller asked for: small reads
    // would otherwise cost a call into the library and a hand-over to the helper each.
    const size_t room = size_t{kInputFrames} * 2;
    if (helper_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            step_start_ = input_start_;
            step_count_ = input_frames_;
            step_room_ = room;
            step_ready_ = true;
            step_done_ = false;
        }
        wake_.notify_all();
        Step(channels_[0], input_start_, input_frames_, room);
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return step_done_; });
    } else {
        Step(channels_[0], input_start_, input_frames_, room);
    }
    const Channel& first = channels_.front();
    for (const Channel& channel : channels_) {
        // The channels' filters are alike and see as many frames, so they always keep in step.
        if (channel.failed || channel.taken != first.taken || channel.made != first.made) return false;
    }
    input_start_ += first.taken;
    input_frames_ -= first.taken;
    served_ = 0;
    if (ended_ && first.made == 0) drained_ = true;
    return true;
}

uint32_t CResampler::Produce(int16_t* out, uint32_t frames, const Pull& pull) {
    if (channels_.empty()) return 0;
    const size_t count = channels_.size();
    uint32_t produced = 0;
    while (produced < frames) {
        if (served_ == channels_.front().made) {
            if (drained_ || !Refill(pull)) break;
            continue;
        }
        const size_t n = std::min<size_t>(frames - produced, channels_.front().made - served_);
        int16_t* to = out + size_t{produced} * count;
        for (size_t i = 0; i < n; ++i) {
            for (size_t c = 0; c < count; ++c) {
                to[i * count + c] = reducer_->Reduce(channels_[c].filtered[served_ + i] * 32768.0);
            }
        }
        served_ += n;
        produced += static_cast<uint32_t>(n);
    }
    return produced;
}

}  // namespace vantrel::audio

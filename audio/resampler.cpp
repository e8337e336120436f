// The filtering sample-rate converter.
#include "audio/resampler.h"

#include <soxr.h>

#include <algorithm>

namespace vantrel::audio {

namespace {
// Input frames taken from the source at a time; each call into the library (and each hand-over
// to the helper thread) has a fixed cost, so fewer, larger steps convert faster.
constexpr uint32_t kInputFrames = 16384;
// Output frames a step may make: a whole block's worth each time, whatever the caller asked
// for, since small reads would otherwise cost a call into the library and a hand-over each.
constexpr size_t kOutputRoom = size_t{kInputFrames} * 2;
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
    uint64_t seed = 0x9E3779B97F4A7C15ULL;
    for (Channel& channel : channels_) {
        channel.reducer.emplace(dither, seed);
        seed = seed * 0x2545F4914F6CDD1DULL + 1;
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
    input_start_ = input_frames_ = served_ = 0;
    ended_ = drained_ = false;
    if (channels == 2) helper_ = std::thread([this] { HelperLoop(); });
    return true;
}

void CResampler::Step(size_t index) {
    Channel& channel = channels_[index];
    const size_t stride = channels_.size(), start = input_start_, count = input_frames_;
    if (fresh_) {
        int16_t* to = channel.input.data();
        for (size_t i = 0; i < count; ++i) to[i] = input_[i * stride + index];
    }
    channel.filtered.resize(kOutputRoom);
    channel.taken = channel.made = 0;
    // No input pointer tells the library that the input has ended: it drains the filter.
    const void* in = ended_ ? nullptr : channel.input.data() + start;
    const soxr_error_t error = soxr_process(static_cast<soxr_t>(channel.soxr), in, ended_ ? 0 : count,
                                            &channel.taken, channel.filtered.data(), kOutputRoom, &channel.made);
    channel.failed = error != nullptr;
    channel.output.resize(channel.made);
    for (size_t i = 0; i < channel.made; ++i) channel.output[i] = channel.reducer->Reduce(channel.filtered[i] * 32768.0);
}

void CResampler::HelperLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return step_ready_ || stopping_; });
        if (stopping_) return;
        step_ready_ = false;
        lock.unlock();
        // The caller's thread leaves the input alone until this step is done.
        Step(1);
        lock.lock();
        step_done_ = true;
        wake_.notify_all();
    }
}

bool CResampler::Refill(const Pull& pull) {
    fresh_ = false;
    if (input_frames_ == 0 && !ended_) {
        input_start_ = 0;
        input_frames_ = pull(input_.data(), kInputFrames);
        ended_ = input_frames_ == 0;
        fresh_ = !ended_;
    }
    if (helper_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            step_ready_ = true;
            step_done_ = false;
        }
        wake_.notify_all();
        Step(0);
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return step_done_; });
    } else {
        Step(0);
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
        for (size_t c = 0; c < count; ++c) {
            const int16_t* from = channels_[c].output.data() + served_;
            for (size_t i = 0; i < n; ++i) to[i * count + c] = from[i];
        }
        served_ += n;
        produced += static_cast<uint32_t>(n);
    }
    return produced;
}

}  // namespace vantrel::audio

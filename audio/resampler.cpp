// The filtering sample-rate converter.
#include "audio/resampler.h"

#include <soxr.h>

#include <algorithm>

namespace vantrel::audio {

namespace {
// Input frames taken from the source at a time; each call into the library has a fixed cost,
// so fewer, larger calls convert faster.
constexpr uint32_t kInputFrames = 16384;
}

CResampler::~CResampler() {
    if (soxr_ != nullptr) soxr_delete(static_cast<soxr_t>(soxr_));
}

bool CResampler::Init(uint32_t in_rate, uint32_t out_rate, uint32_t channels, bool dither) {
    if (soxr_ != nullptr) soxr_delete(static_cast<soxr_t>(soxr_));
    soxr_ = nullptr;
    if (in_rate == 0 || out_rate == 0 || channels == 0 || channels > 2) return false;
    // The filter's output is taken as floating point and rounded here, with a dither that
    // repeats from run to run (the library's own is seeded from the clock).
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    // 20-bit precision: alias rejection and THD+N far beyond what 16-bit output can show, and
    // a good part less work than the 28-bit setting, whose stages copy much more.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(in_rate, out_rate, channels, &error, &io, &quality, &runtime);
    if (error != nullptr || soxr == nullptr) return false;
    soxr_ = soxr;
    channels_ = channels;
    input_.assign(size_t{kInputFrames} * channels, 0);
    reducer_.emplace(dither);
    input_start_ = input_frames_ = 0;
    ended_ = drained_ = false;
    return true;
}

uint32_t CResampler::Produce(int16_t* out, uint32_t frames, const Pull& pull) {
    if (soxr_ == nullptr) return 0;
    auto* soxr = static_cast<soxr_t>(soxr_);
    uint32_t produced = 0;
    while (produced < frames && !drained_) {
        if (input_frames_ == 0 && !ended_) {
            input_start_ = 0;
            input_frames_ = pull(input_.data(), kInputFrames);
            ended_ = input_frames_ == 0;
        }
        size_t taken = 0, made = 0;
        const size_t room = std::min<size_t>(frames - produced, kInputFrames * 2);
        filtered_.resize(room * channels_);
        // No input pointer tells the library that the input has ended: it drains the filter.
        const void* in = ended_ ? nullptr : input_.data() + input_start_ * channels_;
        const soxr_error_t error =
            soxr_process(soxr, in, ended_ ? 0 : input_frames_, &taken, filtered_.data(), room, &made);
        if (error != nullptr) break;
        int16_t* to = out + size_t{produced} * channels_;
        for (size_t i = 0; i < made * channels_; ++i) to[i] = reducer_->Reduce(filtered_[i] * 32768.0);
        input_start_ += taken;
        input_frames_ -= taken;
        produced += static_cast<uint32_t>(made);
        if (ended_ && made == 0) drained_ = true;
    }
    return produced;
}

}  // namespace vantrel::audio

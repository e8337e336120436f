// The filtering sample-rate converter (libsoxr at its high quality setting) over a
// stream of 16-bit frames in host byte order. Input is pulled as the output needs it; at
// the end of the input the filter is drained. Unlike the classic converter it low-pass
// filters, so tones above the new rate's Nyquist frequency are removed instead of folding
// down into the audible band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "audio/depth_reduction.h"

namespace vantrel::audio {

class CResampler {
public:
    CResampler() = default;
    ~CResampler();
    CResampler(const CResampler&) = delete;
    CResampler& operator=(const CResampler&) = delete;

    // False when the library cannot set up this conversion. `dither` adds TPDF dither when the
    // filtered samples are rounded back to 16 bits (the same dither on every run, so that a
    // file converts to the same bytes each time).
    bool Init(uint32_t in_rate, uint32_t out_rate, uint32_t channels, bool dither);

    // Fills `out` with up to `frames` frames. `pull` gives at most `max` further input frames
    // in `into` (room for `max` frames) and returns how many; 0 ends the input. Returns the
    // frames produced: fewer only once the input has ended and the filter is drained.
    using Pull = std::function<uint32_t(int16_t* into, uint32_t max)>;
    uint32_t Produce(int16_t* out, uint32_t frames, const Pull& pull);

private:
    void* soxr_ = nullptr;
    uint32_t channels_ = 0;
    std::vector<int16_t> input_;
    std::vector<float> filtered_;
    std::optional<CDepthReducer> reducer_;
    size_t input_start_ = 0, input_frames_ = 0;  // frames not yet taken by the filter
    bool ended_ = false, drained_ = false;
};

}  // namespace vantrel::audio

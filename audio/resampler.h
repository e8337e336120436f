// The filtering sample-rate converter (libsoxr at its high quality setting) over a
// stream of 16-bit frames in host byte order. Input is pulled as the output needs it; at
// the end of the input the filter is drained. Unlike the classic converter it low-pass
// filters, so tones above the new rate's Nyquist frequency are removed instead of folding
// down into the audible band.
//
// Stereo is filtered as two mono streams, the right one on a thread of its own, each with its
// own dither: the channels never mix, so this is what one stereo filter gives, in about half
// the time on a machine with a second core.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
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
    // One channel's filter and its buffers.
    struct Channel {
        void* soxr = nullptr;
        std::optional<CDepthReducer> reducer;
        std::vector<int16_t> input;   // this channel's samples of the pulled block
        std::vector<float> filtered;  // its filtered output
        std::vector<int16_t> output;  // the same rounded to 16 bits
        size_t taken = 0, made = 0;
        bool failed = false;
    };
    // One step of channel `index`: takes its samples out of a freshly pulled block, runs its
    // filter over the input not yet taken (none once the input has ended), and rounds what it
    // makes to 16 bits.
    void Step(size_t index);
    // Runs the filters over the next input (pulling more when all is taken) into fresh
    // output; false when the library fails.
    bool Refill(const Pull& pull);
    void Release();
    void HelperLoop();

    std::vector<Channel> channels_;
    std::vector<int16_t> input_;  // the pulled block, interleaved
    size_t input_start_ = 0, input_frames_ = 0;  // frames not yet taken by the filters
    size_t served_ = 0;  // filtered frames already given out
    bool ended_ = false, drained_ = false;
    bool fresh_ = false;  // the block was just pulled: each channel takes its samples out

    // The helper thread that filters the second channel while the caller's thread filters the
    // first. `step_ready_` hands a step over and `step_done_` hands it back.
    std::thread helper_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool step_ready_ = false, step_done_ = false, stopping_ = false;
};

}  // namespace vantrel::audio

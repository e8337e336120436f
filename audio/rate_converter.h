// Sample-rate conversion of 16-bit frames (byte order 0), one block at a time: linear
// interpolation truncated toward zero when up-sampling, the previous frame held when
// down-sampling. Times are counted in units of 1/L second, L the least common multiple of
// the two rates, so that every step is an exact integer.
#pragma once

#include <cstdint>

namespace vantrel::audio {

class CRateConverter {
public:
    // False (and the converter unusable) when a rate is 0 or the channel count is not 1 or 2.
    bool Init(uint32_t in_rate, uint32_t out_rate, uint32_t channels, int byte_order);
    bool Ready() const { return in_rate_ != 0; }

    // Output frames for n input frames: floor(n × out ÷ in), saturated at 2^32 − 1.
    uint32_t ConvertLength(uint64_t n);
    // Input frames covering m output frames: floor(m × in ÷ out), saturated at 2^32 − 1.
    uint32_t InputCountFor(uint64_t m);

    // floor(m × in ÷ out): the input frame at or before output frame m's time.
    uint64_t InputFrameAt(uint64_t m) const;
    // ceil(n × out ÷ in): the first output frame at or after input frame n.
    uint64_t FirstOutputAt(uint64_t n) const;

    // Turns in_frames input frames into exactly out_frames output frames, starting afresh:
    // the first output frame is the first input frame. Output positions past the last input
    // frame repeat it; with no input at all the last frame of the previous block is repeated.
    void Convert(const uint8_t* in, uint32_t in_frames, uint8_t* out, uint32_t out_frames);

    // The same over a whole stream converted in pieces: produces output frames
    // [first_output, first_output + out_frames) from input frames [first_input,
    // first_input + in_frames) of the stream. The result does not depend on how the stream
    // is cut, as long as each piece holds the input frames its output lies between
    // (InputFrameAt of its first frame up to InputFrameAt of its last, plus one when
    // up-sampling); past the given input the nearest given frame is repeated.
    void ConvertRange(const uint8_t* in, uint64_t first_input, uint32_t in_frames, uint8_t* out,
                      uint64_t first_output, uint32_t out_frames);

    uint32_t FramesConsumed() const { return consumed_; }
    uint32_t InRate() const { return in_rate_; }
    uint32_t OutRate() const { return out_rate_; }
    uint32_t Channels() const { return channels_; }
    uint64_t InputStep() const { return in_step_; }
    uint64_t OutputStep() const { return out_step_; }

private:
    void Reset();

    uint32_t in_rate_ = 0, out_rate_ = 0, channels_ = 0;
    int byte_order_ = 0;  // kept; blocks are always converted in byte order 0
    uint64_t lcm_ = 0, in_step_ = 0, out_step_ = 0;
    bool started_ = false;
    int64_t in_position_ = 0, out_position_ = 0;
    int16_t previous_[2] = {0, 0};
    int16_t held_[2] = {0, 0};  // last input frame of the previous block
    uint32_t consumed_ = 0;
};

}  // namespace vantrel::audio

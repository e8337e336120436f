// Sample-rate conversion of 16-bit frames, one block at a time.
#include "audio/rate_converter.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace vantrel::audio {

namespace {
// A 16-bit sample in byte order 0 (least significant byte first), as the converter works on it.
int16_t LoadSample(const uint8_t* p) { return static_cast<int16_t>(platform::LoadLE16(p)); }
// Keeps only the low 16 bits; interpolated values lie between two stored samples, so they fit.
void StoreSample(uint8_t* p, int32_t v) { platform::StoreLE16(p, static_cast<uint16_t>(v)); }

// Euclid's algorithm: gcd(44100, 48000) = 300.
uint64_t Gcd(uint64_t a, uint64_t b) {
    while (b != 0) {
        const uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// floor(n × to ÷ from) in blocks of one second of input, in 64 bits, saturated.
uint32_t Scale(uint64_t n, uint32_t from, uint32_t to) {
    // Whole seconds are scaled in 128 bits, and the remainder times the target stays below 2^64.
    // Example: n = 3·44100 + 100 from 44100 to 48000 gives 144000 + floor(100·48000/44100) =
    // 144000 + 108 = 144108.
    if (from == 0) return 0;
    const unsigned __int128 whole = static_cast<unsigned __int128>(n / from) * to;
    const uint64_t part = (n % from) * uint64_t{to} / from;
    const unsigned __int128 total = whole + part;
    return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

uint64_t ScaleUp(uint64_t n, uint32_t from, uint32_t to) {
    if (from == 0) return 0;
    const unsigned __int128 product = static_cast<unsigned __int128>(n) * to;
    // Ceiling division: n = 1 from 44100 to 48000 gives 2.
    const unsigned __int128 result = (product + from - 1) / from;
    return result > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(result);
}
}  // namespace

uint64_t CRateConverter::FirstOutputAt(uint64_t n) const { return ScaleUp(n, in_rate_, out_rate_); }

uint64_t CRateConverter::InputFrameAt(uint64_t m) const {
    if (out_rate_ == 0) return 0;
    const unsigned __int128 n = static_cast<unsigned __int128>(m) * in_rate_ / out_rate_;
    return n > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(n);
}

bool CRateConverter::Init(uint32_t in_rate, uint32_t out_rate, uint32_t channels, int byte_order) {
    *this = CRateConverter();
    if (in_rate == 0 || out_rate == 0 || channels == 0 || channels > 2) return false;
    const uint64_t gcd = Gcd(in_rate, out_rate);
    // Dividing before multiplying keeps the product small. For 44100 and 48000 the least common
    // multiple is 7056000, with in_step 160 and out_step 147.
    lcm_ = uint64_t{in_rate} / gcd * out_rate;
    in_step_ = lcm_ / in_rate;
    out_step_ = lcm_ / out_rate;
    in_rate_ = in_rate;
    out_rate_ = out_rate;
    channels_ = channels;
    byte_order_ = byte_order;
    return true;
}

void CRateConverter::Reset() {
    started_ = false;
    in_position_ = 0;
    out_position_ = 0;
    previous_[0] = previous_[1] = 0;
}

uint32_t CRateConverter::ConvertLength(uint64_t n) {
    // Only the stream positions are cleared; the rates, steps and held frame stay.
    Reset();
    const uint32_t m = Scale(n, in_rate_, out_rate_);
    Reset();
    return m;
}

uint32_t CRateConverter::InputCountFor(uint64_t m) {
    Reset();
    const uint32_t n = Scale(m, out_rate_, in_rate_);
    Reset();
    return n;
}

void CRateConverter::Convert(const uint8_t* in, uint32_t in_frames, uint8_t* out, uint32_t out_frames) {
    ConvertRange(in, 0, in_frames, out, 0, out_frames);
}

void CRateConverter::ConvertRange(const uint8_t* in, uint64_t first_input, uint32_t in_frames, uint8_t* out,
                                  uint64_t first_output, uint32_t out_frames) {
    Reset();
    consumed_ = 0;
    if (!Ready() || out_frames == 0) return;
    const size_t frame_bytes = 2 * size_t{channels_};
    if (in_frames == 0) {
        // With no input, the last frame of the previous block is repeated; this is zero if no
        // block has been converted since Init.
        for (uint32_t k = 0; k < out_frames; ++k) {
            for (uint32_t c = 0; c < channels_; ++c) StoreSample(out + k * frame_bytes + 2 * c, held_[c]);
        }
        return;
    }
    const bool up = out_rate_ > in_rate_;
    const uint64_t in_step = in_step_;
    const uint64_t out_step = out_step_;
    // Output frame k lies at k × out_step units, input frame i at i × in_step units; the
    // frame before an output frame is the one it holds or interpolates from.
    const unsigned __int128 start = static_cast<unsigned __int128>(first_output) * out_step;
    // For 44100 to 48000 and first_output 10: start = 1470, frame = 9, fraction = 30.
    uint64_t frame = static_cast<uint64_t>(start / in_step);
    uint64_t fraction = static_cast<uint64_t>(start - static_cast<unsigned __int128>(frame) * in_step);
    const uint64_t last = in_frames - 1;
    started_ = true;
    uint64_t index = 0;
    for (uint32_t k = 0; k < out_frames; ++k) {
        // Clamped to the given frames: nothing outside them is read.
        index = frame <= first_input ? 0 : std::min<uint64_t>(frame - first_input, last);
        const uint8_t* previous = in + index * frame_bytes;
        uint8_t* to = out + k * frame_bytes;
        // Interpolation happens only when up-sampling and between input frames. Down-sampling, or
        // an exact hit on an input frame, copies the previous frame's bytes.
        if (up && fraction != 0) {
            const uint8_t* next = index < last ? previous + frame_bytes : previous;
            for (uint32_t c = 0; c < channels_; ++c) {
                const int64_t a = LoadSample(previous + 2 * c);
                const int64_t b = LoadSample(next + 2 * c);
                // Truncated toward zero, as the division of signed integers is.
                StoreSample(to + 2 * c, static_cast<int32_t>(a + (b - a) * static_cast<int64_t>(fraction) /
                                                                     static_cast<int64_t>(in_step)));
            }
        } else {
            for (size_t i = 0; i < frame_bytes; ++i) to[i] = previous[i];
        }
        fraction += out_step;
        // Moves one output step forward, carrying whole input frames into frame.
        frame += fraction / in_step;
        fraction %= in_step;
    }
    // Counts the input frames up to and including the last one used. The last given frame is kept
    // for a following block that has no input.
    consumed_ = static_cast<uint32_t>(std::min<uint64_t>(index + 1, in_frames));
    for (uint32_t c = 0; c < channels_; ++c) {
        previous_[c] = LoadSample(in + index * frame_bytes + 2 * c);
        held_[c] = LoadSample(in + last * frame_bytes + 2 * c);
    }
}

}  // namespace vantrel::audio

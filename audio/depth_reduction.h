// Samples deeper than 16 bits (24- and 32-bit integers, floating point, decoded lossy
// streams, mixed channels) brought to 16 bits: rounded to the nearest step, half a step
// rounding up, after adding triangular (TPDF) dither of ±1 step when dither is on.
// Values outside the 16-bit range are clipped.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vantrel::audio {

class CDepthReducer {
public:
    // Reducers with different seeds draw independent dither (one per channel filtered apart).
    explicit CDepthReducer(bool dither, uint64_t seed = 0x9E3779B97F4A7C15ULL) : dither_(dither), state_(seed) {}

    // `value` in 16-bit steps (full scale ±32768).
    int16_t Reduce(double value) {
        if (dither_) value += Triangular();
        // Shifted to be positive, the conversion's truncation is the floor. Clamped without
        // branches (a not-a-number value clamps to the bottom), as this runs for every sample.
        const double shifted = std::min(std::max(0.0, value + 32768.5), 65535.0);
        return static_cast<int16_t>(static_cast<int32_t>(shifted) - 32768);
    }

private:
    // The difference of two uniform values in [0, 1), from the two halves of one xorshift64*
    // draw: triangular over (−1, 1). Seeded alike for every file, so that runs repeat.
    double Triangular() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const uint64_t draw = state_ * 0x2545F4914F6CDD1DULL;
        return (static_cast<double>(draw >> 32) - static_cast<double>(draw & 0xFFFFFFFFu)) * 0x1.0p-32;
    }

    bool dither_;
    uint64_t state_;
};

}  // namespace vantrel::audio

// Samples deeper than 16 bits (24- and 32-bit integers, floating point, decoded lossy
// streams, mixed channels) brought to 16 bits: rounded to the nearest step, half a step
// rounding up, after adding triangular (TPDF) dither of ±1 step when dither is on.
// Values outside the 16-bit range are clipped.
#pragma once

#include <cmath>
#include <cstdint>

namespace vantrel::audio {

class CDepthReducer {
public:
    explicit CDepthReducer(bool dither) : dither_(dither) {}

    // `value` in 16-bit steps (full scale ±32768).
    int16_t Reduce(double value) {
        if (dither_) value += Uniform() - Uniform();
        const double rounded = std::floor(value + 0.5);
        if (rounded >= 32767.0) return 32767;
        if (rounded <= -32768.0) return -32768;
        return static_cast<int16_t>(rounded);
    }

private:
    // Uniform in [0, 1): xorshift64*, seeded alike for every file so that runs repeat.
    double Uniform() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<double>((state_ * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
    }

    bool dither_;
    uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

}  // namespace vantrel::audio

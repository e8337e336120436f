// In-place sample conversions on blocks of 8- and 16-bit samples. Widening and channel
// duplication work from the end backwards so that the result may overlap the input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel::audio {

class CSampleOps {
public:
    // Swaps the two bytes of each of `samples` 16-bit samples.
    static void SwapBytes16(uint8_t* buffer, size_t samples);
    // Each signed 8-bit sample becomes the 16-bit value byte × 256, least significant byte
    // first. `buffer` holds 2 × samples bytes.
    static void Widen8To16(uint8_t* buffer, size_t samples);
    // Each 16-bit sample becomes a stereo frame of two equal samples; `buffer` holds 4 × samples bytes.
    static void MonoToStereo16(uint8_t* buffer, size_t samples);
    // Each stereo frame of 16-bit samples keeps its left sample.
    static void KeepLeft16(uint8_t* buffer, size_t frames);
    // Each 16-bit sample (byte order 0) keeps its most significant byte.
    static void Narrow16To8(uint8_t* buffer, size_t samples);
    // Interleaves `left` and `right` (n samples each) into n stereo frames in `left`, which
    // holds 2 × n samples; `right` must not overlap the first 2 × n samples of `left`.
    static void Interleave16(uint8_t* left, const uint8_t* right, size_t n);
    static void Interleave8(uint8_t* left, const uint8_t* right, size_t n);
};

}  // namespace vantrel::audio

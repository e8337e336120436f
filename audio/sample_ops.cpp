// In-place sample conversions.
#include "audio/sample_ops.h"

namespace vantrel::audio {

void CSampleOps::SwapBytes16(uint8_t* buffer, size_t samples) {
    for (size_t i = 0; i < samples; ++i) {
        const uint8_t low = buffer[2 * i];
        buffer[2 * i] = buffer[2 * i + 1];
        buffer[2 * i + 1] = low;
    }
}

// Runs from the last sample down because output bytes 2i and 2i+1 lie at or past input byte i, so
// a forward pass would overwrite samples not yet read. With bytes [a, b], i = 1 gives [a, b, 0,
// b], then i = 0 gives [0, a, 0, b].
void CSampleOps::Widen8To16(uint8_t* buffer, size_t samples) {
    for (size_t i = samples; i-- > 0;) {
        const uint8_t byte = buffer[i];
        buffer[2 * i] = 0;
        buffer[2 * i + 1] = byte;
    }
}

// Both bytes are saved first because, at i = 0, frame 0 starts on the input sample itself.
void CSampleOps::MonoToStereo16(uint8_t* buffer, size_t samples) {
    for (size_t i = samples; i-- > 0;) {
        const uint8_t a = buffer[2 * i], b = buffer[2 * i + 1];
        buffer[4 * i] = a;
        buffer[4 * i + 1] = b;
        buffer[4 * i + 2] = a;
        buffer[4 * i + 3] = b;
    }
}

// A forward pass is fine here, since the destination 2i never gets ahead of the source 4i.
void CSampleOps::KeepLeft16(uint8_t* buffer, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        buffer[2 * i] = buffer[4 * i];
        buffer[2 * i + 1] = buffer[4 * i + 1];
    }
}

void CSampleOps::Narrow16To8(uint8_t* buffer, size_t samples) {
    for (size_t i = 0; i < samples; ++i) buffer[i] = buffer[2 * i + 1];
}

// Left sample i is saved before the right sample lands in bytes 4i+2 and 4i+3, which hold a left
// sample the backward pass has already moved.
void CSampleOps::Interleave16(uint8_t* left, const uint8_t* right, size_t n) {
    for (size_t i = n; i-- > 0;) {
        const uint8_t a = left[2 * i], b = left[2 * i + 1];
        left[4 * i + 2] = right[2 * i];
        left[4 * i + 3] = right[2 * i + 1];
        left[4 * i] = a;
        left[4 * i + 1] = b;
    }
}

void CSampleOps::Interleave8(uint8_t* left, const uint8_t* right, size_t n) {
    for (size_t i = n; i-- > 0;) {
        const uint8_t a = left[i];
        left[2 * i + 1] = right[i];
        left[2 * i] = a;
    }
}

}  // namespace vantrel::audio

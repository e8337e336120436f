// AIFF files (IFF "FORM" of type "AIFF"): big-endian signed 8- or 16-bit samples, read only.
#pragma once

#include "audio/audio_format.h"
#include "audio/chunk_parser.h"

namespace vantrel::audio {

class CAiffFormat : public CAudioFormat {
public:
    void Open(CAudioStream* stream) override;
    void Close() override;
    void Read(void* buffer, uint32_t frames) override;
    const char* GetName() const override { return "AIFF"; }

private:
    CChunkParser parser_;
};

// The integer part of an 80-bit IEEE 754 extended number (big-endian, explicit integer bit),
// as a sample rate: 0 for zero, fractions below 1, negative numbers, infinities, NaNs and
// values of 2^31 or more, none of which is a usable rate.
uint32_t ExtendedToRate(const uint8_t bytes[10]);

}  // namespace vantrel::audio

// Studio 16 sample files ("KWK3" header of 3690 bytes): big-endian 16-bit mono. Read only.
#pragma once

#include "audio/audio_format.h"

namespace vantrel::audio {

class CStudio16Format : public CAudioFormat {
public:
    static constexpr size_t kHeaderBytes = 3690;

    void Open(CAudioStream* stream) override;
    void Read(void* buffer, uint32_t frames) override { ReadFrames(buffer, frames); }
    const char* GetName() const override { return "Studio 16"; }
};

}  // namespace vantrel::audio

// Raw sample data without a header: the parameters come from the parameter callback
// (the "Specify Audio Features" question), or are CD audio when there is none. Read and
// written.
#pragma once

#include "audio/audio_format.h"

namespace vantrel::audio {

class CRawFormat : public CAudioFormat {
public:
    void Open(CAudioStream* stream) override;
    void Create(CAudioStream* stream) override;
    void Read(void* buffer, uint32_t frames) override { ReadFrames(buffer, frames); }
    void Write(void* buffer, uint32_t frames) override;
    const char* GetName() const override { return "Raw audio data"; }
};

}  // namespace vantrel::audio

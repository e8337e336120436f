// MAUD files (IFF "FORM" of type "MAUD"): big-endian 16-bit or signed 8-bit samples, read only.
#pragma once

#include "audio/audio_format.h"
#include "audio/chunk_parser.h"

namespace vantrel::audio {

class CMaudFormat : public CAudioFormat {
public:
    void Open(CAudioStream* stream) override;
    void Close() override;
    void Read(void* buffer, uint32_t frames) override { ReadFrames(buffer, frames); }
    const char* GetName() const override { return "MAUD"; }

private:
    CChunkParser parser_;
};

}  // namespace vantrel::audio

// RIFF WAVE files of integer PCM samples, 8-bit (unsigned on disc) or 16-bit, read and written.
#pragma once

#include "audio/audio_format.h"
#include "audio/chunk_parser.h"

namespace vantrel::audio {

class CWaveFormat : public CAudioFormat {
public:
    void Open(CAudioStream* stream) override;
    void Close() override;
    void Create(CAudioStream* stream) override;
    void Read(void* buffer, uint32_t frames) override;
    void Write(void* buffer, uint32_t frames) override;
    const char* GetName() const override { return "Wave"; }

private:
    CChunkParser parser_;
    bool writing_ = false;
};

}  // namespace vantrel::audio

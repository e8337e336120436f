// 8SVX files (IFF "FORM" of type "8SVX"): signed 8-bit samples, mono or stereo with the
// right channel's samples after the left channel's in the body. Read only.
#pragma once

#include "audio/audio_format.h"
#include "audio/chunk_parser.h"

namespace vantrel::audio {

class C8SVXFormat : public CAudioFormat {
public:
    void Open(CAudioStream* stream) override;
    void Close() override;
    void Read(void* buffer, uint32_t frames) override;
    const char* GetName() const override { return "8SVX"; }

private:
    CChunkParser parser_;
    std::unique_ptr<CAudioStream> right_;  // a second stream on the file, at the right channel
};

}  // namespace vantrel::audio

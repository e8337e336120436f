// CD audio track shortcut files (RIFF "CDDA" with a 24-byte "fmt " chunk): each names a
// track of the disc in the drive that holds the file. The samples are read from the disc.
// Read only.
#pragma once

#include "audio/audio_format.h"
#include "audio/cd_track_stream.h"

namespace vantrel::audio {

class CCDAFormat : public CAudioFormat {
public:
    void Open(CAudioStream* stream) override;
    void Close() override;
    void Create(CAudioStream*) override { status = kFormatIoError; }
    void Read(void* buffer, uint32_t frames) override;
    void Write(void*, uint32_t) override { status = kFormatIoError; }
    const char* GetName() const override { return "Microsoft CDA Audio Track"; }

    int TrackNumber() const { return track_number_; }

private:
    std::unique_ptr<CCDTrackStream> track_;
    int track_number_ = 0;
};

}  // namespace vantrel::audio

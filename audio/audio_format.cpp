// The base of the audio file formats and the factory that picks a class by format number.
#include "audio/audio_format.h"

#include "audio/aiff_format.h"
#include "audio/cda_format.h"
#include "audio/library_format.h"
#include "audio/maud_format.h"
#include "audio/raw_format.h"
#include "audio/samplitude_format.h"
#include "audio/studio16_format.h"
#include "audio/svx8_format.h"
#include "audio/wave_format.h"

namespace vantrel::audio {

// Formats that do not override Create fail it with kFormatIoError.
void CAudioFormat::Create(CAudioStream*) { status = kFormatIoError; }

// Formats without a writer drop the samples and leave status unchanged.
void CAudioFormat::Write(void*, uint32_t) {}

size_t FrameBytes(const CAudioFormat& format, uint32_t frames) {
    const size_t frame = static_cast<size_t>(format.channels) * format.bytes_per_sample;
    // Callers' buffers hold 4 bytes per frame: wider frames are never moved.
    if (frame == 0 || frame > 4) return 0;
    // Example: stereo 16-bit is 2 × 2 = 4 bytes a frame, so 100 frames are 400 bytes.
    return frame * frames;
}

void CAudioFormat::ReadFrames(void* buffer, uint32_t frames) {
    const size_t bytes = FrameBytes(*this, frames);
    // A missing stream or a frame too wide fails without reading; zero frames reads zero bytes.
    if (stream_ == nullptr || (bytes == 0 && frames != 0)) {
        status = kFormatIoError;
        return;
    }
    stream_->Read(buffer, bytes);
    status = stream_->error == kStreamOk ? kFormatOk : kFormatIoError;
}

// Number 7 and any number outside the table give null.
std::unique_ptr<CAudioFormat> CreateAudioFormat(int format_number) {
    switch (format_number) {
        case kFormatMaud: return std::make_unique<CMaudFormat>();
        case kFormatAiff: return std::make_unique<CAiffFormat>();
        case kFormatWave: return std::make_unique<CWaveFormat>();
        case kFormat8SVX: return std::make_unique<C8SVXFormat>();
        case kFormatStudio16: return std::make_unique<CStudio16Format>();
        case kFormatSamplitude: return std::make_unique<CSamplitudeFormat>();
        case kFormatCDA: return std::make_unique<CCDAFormat>();
        case kFormatRaw: return std::make_unique<CRawFormat>();
        case kFormatLibrary: return std::make_unique<CLibraryFormat>();
        default: return nullptr;
    }
}

}  // namespace vantrel::audio

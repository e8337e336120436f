// Raw sample data without a header.
#include "audio/raw_format.h"

namespace vantrel::audio {

void CRawFormat::Open(CAudioStream* stream) {
    stream_ = stream;
    CAudioParameters parameters;  // CD audio unless the callback says otherwise
    if (callback_ && callback_(stream->GetName(), parameters) != 0) {
        status = kFormatRefused;
        return;
    }
    rate = parameters.rate;
    channels = parameters.channels;
    bytes_per_sample = parameters.bytes_per_sample;
    byte_order = parameters.byte_order;
    status = kFormatRejected;
    const int64_t bytes = stream->GetLength();
    // Only 8- and 16-bit samples are read; any other width would overrun the callers' buffers.
    if (stream->error != kStreamOk || bytes <= 0 || channels == 0 ||
        (bytes_per_sample != 1 && bytes_per_sample != 2)) {
        return;
    }
    const uint64_t frames = static_cast<uint64_t>(bytes) / bytes_per_sample / channels;
    length = frames > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(frames);
    status = kFormatOk;
}

void CRawFormat::Create(CAudioStream* stream) {
    stream_ = stream;
    status = (bytes_per_sample == 1 || bytes_per_sample == 2) && channels > 0 ? kFormatOk : kFormatIoError;
}

void CRawFormat::Write(void* buffer, uint32_t frames) {
    const size_t bytes = FrameBytes(*this, frames);
    if (stream_ == nullptr || (bytes == 0 && frames != 0)) {
        status = kFormatIoError;
        return;
    }
    stream_->Write(buffer, bytes);
    status = stream_->error == kStreamOk ? kFormatOk : kFormatIoError;
}

}  // namespace vantrel::audio
